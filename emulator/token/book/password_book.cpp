// The password book: construction, the controls for tests and people, and the routing of each
// command to the source that answers it (device_settings, power_on_password, book_entries,
// book_persistence).
#include "book_internal.h"

namespace nqx::vtoken::book {

using namespace detail;
using proto::Refusal;

// Builds the password book and routes each incoming command to its handler under one mutex. The
// constructor and PowerCycle both read the book and admin records back from the state store.
// PowerCycle first drops everything held only in memory, so only saved changes survive. Handle
// finds the route by message type, class and instruction. When the answer says the token waits for
// a key press, Handle appends that wait's number so pollers can match outcomes. The remaining
// methods are controls and inspection for tests, each taking the lock itself.
PasswordBook::PasswordBook(StateStore& state, KeyPressWait& keyPress, Random random, BookOptions options,
                           InitialFlags initial)
    : state_(state),
      keyPress_(keyPress),
      random_(std::move(random)),
      options_(std::move(options)),
      model_(options_.model),
      flags_(initial),
      pinTriesLeft_(options_.pinTries) {
    std::lock_guard lock(mutex_);
    Load();
    LoadAdmin();
}

bool PasswordBook::SecondGeneration() const {
    std::lock_guard lock(mutex_);
    // Any model starting with 'Q' counts as the second generation; an empty model counts as the
    // first.
    return !model_.empty() && model_[0] == u'Q';
}

void PasswordBook::SetModel(std::u16string model) {
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

void PasswordBook::SetFlags(const InitialFlags& flags) {
    std::lock_guard lock(mutex_);
    // A token that loses its clock starts counting again from zero.
    if (flags_.clockSet && !flags.clockSet) SetClockLocked(0);
    flags_ = flags;
    Save();
}

// A power cut: the token's memory is gone and it starts again from what it had committed to its
// store, so a change that was never saved cannot show after the replug.
void PasswordBook::PowerCycle() {
    std::lock_guard lock(mutex_);
    pinEntered_ = false;
    // The pending wait and the last wait's outcome are dropped, so a client polling after the
    // replug gets no old result.
    pending_.reset();
    lastFinal_.reset();
    Wipe(backupBlob_);
    backupBlob_.clear();
    Wipe(restoreBlob_);
    restoreBlob_.clear();
    enteredBackupKey_.reset();
    backupKeyShown_ = false;
    shown_.reset();
    // The key-press waiter is reset too, so a press from before the cut cannot confirm anything.
    keyPress_.Reset();
    firmwareAuthorised_ = false;
    firmwareImage_.clear();
    ClearToFactoryFreshLocked();  // then read back as the store holds it
    Load();
    LoadAdmin();
}

InitialFlags PasswordBook::Flags() const {
    std::lock_guard lock(mutex_);
    return flags_;
}

std::string PasswordBook::StateText() const {
    std::lock_guard lock(mutex_);
    std::string s = SecondGenerationLocked() ? "gen2" : "gen1";
    s += flags_.activated ? " activated" : " not-activated";
    s += flags_.userKey ? " bound" : " unbound";
    s += pinDigest_.empty() ? " no-pin" : (pinEntered_ ? " pin-entered" : " pin-set");
    // Example line: "gen2 activated unbound pin-set tries=6 clock-set".
    s += pinTriesLeft_ == 0 ? " locked" : " tries=" + std::to_string(pinTriesLeft_);
    s += flags_.clockSet ? " clock-set" : " clock-lost";
    return s;
}

std::optional<std::string> PasswordBook::ItemPasswordOf(std::u16string_view title) const {
    std::lock_guard lock(mutex_);
    // The first item with that title wins.
    for (const Item& item : items_)
        if (item.entry.title == title) return item.password;
    return std::nullopt;
}

FamilyAnswer PasswordBook::Handle(const FamilyRequest& r) {
    std::lock_guard lock(mutex_);
    using Handler = FamilyAnswer (*)(PasswordBook*, const FamilyRequest&);
    struct Route {
        const proto::CommandInfo* command;
        Handler handler;
    };
// Each route is a captureless lambda, which converts to the plain function pointer Handler.
// (void)q keeps routes that ignore the request, such as ExitExclusive, free of unused-parameter
// warnings.
#define ROUTE(command, call)                                           \
    {                                                                  \
        &proto::command, [](PasswordBook* b, const FamilyRequest& q) { \
            (void)q;                                                   \
            return b->call;                                            \
        }                                                              \
    }
    // The table is built on the first call and searched in order; the first route whose command
    // matches mtype, cla and ins answers.
    static const Route kRoutes[] = {
        ROUTE(kReadInfo, ReadInfo(q)),
        ROUTE(kDeviceSetParams, SetParams(q)),
        ROUTE(kDevicePin, StartPin(q)),
        ROUTE(kDeviceInput, Input(q)),
        ROUTE(kDeviceResponse, Response(q)),
        ROUTE(kDeviceExitExclusive, ExitExclusive()),
        ROUTE(kDeviceLogin, Login(q)),
        ROUTE(kItemCreate, CreateItem(q)),
        ROUTE(kItemUpdate, UpdateItem(q)),
        ROUTE(kItemDelete, DeleteItem(q)),
        ROUTE(kItemQuery, ShowItem(q, false)),
        ROUTE(kItemRenameCategory, RenameCategory(q)),
        ROUTE(kItemRetitle, Retitle(q)),
        ROUTE(kItemReadBatch, ReadItems(q)),
        ROUTE(kItemEncrypt, Crypt(q, true)),
        ROUTE(kItemDecrypt, Crypt(q, false)),
        ROUTE(kNoteCreate, CreateNote(q)),
        ROUTE(kNoteUpdate, UpdateNote(q)),
        ROUTE(kNoteDelete, DeleteNote(q)),
        ROUTE(kNoteQuery, ShowItem(q, true)),
        ROUTE(kNoteRead, ReadNotes(q)),
        ROUTE(kBackup, Backup(q)),
        ROUTE(kRestore, Restore(q)),
        ROUTE(kDeviceBackupKey, BackupKey(q)),
        ROUTE(kUserKeyDownload, TokenDataCommand(q)),
        ROUTE(kDeviceResetCode, ResetCode(q)),
        ROUTE(kFirmwareDownload, FirmwareDownload(q)),
    };
#undef ROUTE
    for (const Route& route : kRoutes) {
        const proto::CommandInfo& c = *route.command;
        if (c.mtype != r.mtype || c.cla != r.cla || c.ins != r.ins) continue;
        FamilyAnswer answer = route.handler(this, r);
        // A wait that began (or goes on) with this command: its number goes with the answer.
        if (pending_ && &c != &proto::kDeviceResponse && answer.data.empty() &&
            uint32_t(answer.linkStatus) << 16 == (proto::kWaitingForKey & 0xFFFF0000u) &&
            answer.sw == uint16_t(proto::kWaitingForKey)) {
            ByteWriter w;
            // pendingOp_ is written little-endian as the answer's only data.
            w.WriteU32Le(pendingOp_);
            answer.data = w.Take();
        }
        return answer;
    }
    // Reached when no route matched mtype, cla and ins.
    return Status(proto::kUnknownCommand);
}

}  // namespace nqx::vtoken::book
