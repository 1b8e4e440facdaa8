#include "password_book.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/unique_resource.h"

namespace nqx::vtoken::book {
namespace {

using proto::Refusal;

constexpr char kStateKey[] = "book/state";
constexpr uint8_t kStateVersion = 1;
constexpr int32_t kFirstCategoryId = 10000;
// A partial input (one group of a key typed on the PC) was taken; more is to come.
constexpr uint32_t kMoreInput = 0xFFFFFFFF;
constexpr char kBackupMagic[4] = {'N', 'Q', 'X', 'B'};
constexpr uint8_t kBackupVersion = 1;

std::array<uint8_t, 16> Derive(const std::array<uint8_t, 16>& key, std::string_view label,
                               std::span<const uint8_t> extra = {}) {
    std::vector<uint8_t> data(label.begin(), label.end());
    data.insert(data.end(), extra.begin(), extra.end());
    const auto mac = HmacSm3(key, data);
    std::array<uint8_t, 16> out;
    std::copy_n(mac.begin(), 16, out.begin());
    return out;
}

FamilyAnswer Status(uint32_t status, std::vector<uint8_t> data = {}) {
    return FamilyAnswer::FromStatus(status, std::move(data));
}

int32_t Now() {
    return int32_t(std::time(nullptr));
}

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// Passwords typed on the PC: single-byte printable text. A byte above 0x7F is a character of the
// ANSI code page's double-byte range (Chinese), which the token's keys cannot show.
uint32_t CheckTypedPassword(std::span<const uint8_t> bytes, size_t minLength, size_t maxLength) {
    for (uint8_t b : bytes) {
        if (b >= 0x80) return proto::kPasswordNotAscii;
        if (b < 0x20 || b == 0x7F) return proto::kBadRequest;
    }
    return bytes.size() >= minLength && bytes.size() <= maxLength ? proto::kOk : proto::kBadRequest;
}

// A password typed on the PC, held until the user confirms; wiped however the wait ends.
struct TypedSecret {
    std::string value;
    ~TypedSecret() { Wipe(value); }
};

void WriteString(ByteWriter& w, const std::string& s) {
    w.WriteU8(uint8_t(s.size()));
    w.WriteBytes(s.data(), s.size());
}
bool ReadString(ByteReader& r, std::string* s) {
    ByteReader sub;
    if (!r.ReadU8Prefixed(&sub)) return false;
    s->assign(reinterpret_cast<const char*>(sub.data()), sub.remaining());
    return true;
}

}  // namespace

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
    return !model_.empty() && model_[0] == u'Q';
}

void PasswordBook::SetModel(std::u16string model) {
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

void PasswordBook::SetFlags(const InitialFlags& flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
    Save();
}

void PasswordBook::PowerCycle() {
    std::lock_guard lock(mutex_);
    pinEntered_ = false;
    pending_.reset();
    lastFinal_.reset();
    shown_.reset();
    keyPress_.Reset();
    firmwareAuthorised_ = false;
    firmwareImage_.clear();
}

std::optional<std::string> PasswordBook::ItemPasswordOf(std::u16string_view title) const {
    std::lock_guard lock(mutex_);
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
#define ROUTE(command, call)                                           \
    {                                                                  \
        &proto::command, [](PasswordBook* b, const FamilyRequest& q) { \
            (void)q;                                                   \
            return b->call;                                            \
        }                                                              \
    }
    static const Route kRoutes[] = {
        ROUTE(kReadInfo, ReadInfo(q)),
        ROUTE(kDeviceSetParams, SetParams(q)),
        ROUTE(kDevicePin, StartPin(q)),
        ROUTE(kDeviceInput, Input(q)),
        ROUTE(kDeviceResponse, Response()),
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
        if (c.mtype == r.mtype && c.cla == r.cla && c.ins == r.ins) return route.handler(this, r);
    }
    return Status(proto::kUnknownCommand);
}

// ---- Device ---------------------------------------------------------------------------------

proto::StatusWords PasswordBook::Words() const {
    proto::StatusWords s;
    s.status1 = proto::kStatus1Ready | (flags_.activated ? proto::kStatus1Activated : 0) |
                (flags_.userKey ? proto::kStatus1UserKey : 0) |
                (flags_.clockSet ? proto::kStatus1ClockSet : 0);
    s.status2 = (pinTriesLeft_ == 0 ? proto::kStatus2Locked : 0) |
                (pinEntered_ ? proto::kStatus2PinEntered : 0) |
                (pinDigest_.empty() ? 0 : proto::kStatus2PinSet);
    return s;
}

FamilyAnswer PasswordBook::ReadInfo(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    switch (r.p1) {
        case proto::kReadSerial:
            return Status(proto::kOk, std::vector<uint8_t>(serial_.begin(), serial_.end()));
        case proto::kReadStatus:
            return Status(proto::kOk, proto::EncodeStatus(Words()));
        case proto::kReadInformation: {
            proto::DeviceInformation info;
            info.serial = serial_;
            info.model = model_;
            info.firmware = firmware_;
            info.name = name_;
            info.noteCapacity = options_.noteCapacity;
            info.noteCount = uint32_t(notes_.size());
            info.bookCapacity = options_.bookCapacity;
            info.bookCount = uint32_t(items_.size());
            info.categoryCapacity = options_.categoryCapacity;
            info.categoryCount = uint32_t(categories_.size());
            const proto::StatusWords s = Words();
            info.status1 = s.status1;
            info.status2 = s.status2;
            info.status3 = s.status3;
            info.screenOffSeconds = screenOffSeconds_;
            info.powerOffSeconds = powerOffSeconds_;
            info.deviceTime = flags_.clockSet ? uint32_t(Now()) : 0;
            info.pinMinLength = options_.pinMinLength;
            info.pinMaxLength = options_.pinMaxLength;
            info.pinRetries = pinTriesLeft_;
            return Status(proto::kOk, proto::EncodeInformation(info));
        }
        default:
            return Status(proto::kBadRequest);
    }
}

FamilyAnswer PasswordBook::SetParams(const FamilyRequest& r) {
    proto::ParamsRequest req;
    if (!proto::DecodeParams(r.data, &req) || (req.name && req.name->empty()))
        return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (req.screenOffSeconds) screenOffSeconds_ = req.screenOffSeconds;
    if (req.powerOffSeconds) powerOffSeconds_ = req.powerOffSeconds;
    if (req.deviceTime) {
        clockBase_ = req.deviceTime;
        flags_.clockSet = true;
    }
    if (req.name) name_ = *req.name;
    Save();
    return Status(proto::kOk);
}

std::string PasswordBook::PinDigest(const std::string& pin) const {
    const auto mac = HmacSm3({reinterpret_cast<const uint8_t*>(pinSalt_.data()), pinSalt_.size()},
                             {reinterpret_cast<const uint8_t*>(pin.data()), pin.size()});
    return std::string(mac.begin(), mac.end());
}

uint32_t PasswordBook::CheckPin(const std::string& pin) {
    if (pinTriesLeft_ == 0) return proto::kLocked;
    const std::string digest = PinDigest(pin);
    uint8_t diff = digest.size() != pinDigest_.size();
    for (size_t i = 0; i < std::min(digest.size(), pinDigest_.size()); ++i) diff |= digest[i] ^ pinDigest_[i];
    if (diff == 0) {
        pinEntered_ = true;
        pinTriesLeft_ = options_.pinTries;
        Save();
        return proto::kOk;
    }
    --pinTriesLeft_;
    pinEntered_ = false;
    Save();
    return proto::WrongPinStatus(pinTriesLeft_);
}

FamilyAnswer PasswordBook::Login(const FamilyRequest& r) {
    if (pinTriesLeft_ == 0) return Status(proto::kLocked);
    if (r.data.empty() || pinDigest_.empty()) return Status(proto::kOk);
    std::string pin(r.data.begin(), r.data.end());
    const uint32_t status = CheckPin(pin);
    Wipe(pin);
    return Status(status);
}

FamilyAnswer PasswordBook::StartPin(const FamilyRequest& r) {
    if (!r.data.empty() || r.p1 > proto::kPinCurrent) return Status(proto::kBadRequest);
    if (pinTriesLeft_ == 0) return Status(proto::kLocked);
    if (pending_) return Status(proto::kBusy);
    auto secret = std::make_shared<TypedSecret>();
    std::string* typed = &secret->value;
    Pending p;
    p.awaitsInput = true;
    if (r.p1 == proto::kPinNew) {
        if (!pinDigest_.empty() && !pinEntered_) return Status(proto::kLoginRequired);
        p.takeInput = [this, secret, typed](std::vector<uint8_t>& bytes) {
            const uint32_t check = CheckTypedPassword(bytes, options_.pinMinLength, options_.pinMaxLength);
            if (check == proto::kOk) typed->assign(bytes.begin(), bytes.end());
            return check;
        };
        p.apply = [this, secret, typed] {
            std::string salt(16, '\0');
            random_(reinterpret_cast<uint8_t*>(salt.data()), salt.size());
            pinSalt_ = salt;
            pinDigest_ = PinDigest(*typed);
            Wipe(*typed);
            pinEntered_ = true;
            pinTriesLeft_ = options_.pinTries;
            Save();
            return proto::kOk;
        };
    } else {
        if (pinDigest_.empty()) return Status(proto::kBadRequest);
        p.takeInput = [secret, typed](std::vector<uint8_t>& bytes) {
            typed->assign(bytes.begin(), bytes.end());
            return proto::kOk;
        };
        p.apply = [this, secret, typed] {
            const uint32_t status = CheckPin(*typed);
            Wipe(*typed);
            return status;
        };
    }
    lastFinal_.reset();
    pending_ = std::move(p);
    return Status(proto::kWaitingForKey);
}

FamilyAnswer PasswordBook::Input(const FamilyRequest& r) {
    std::vector<uint8_t> bytes(r.data.begin(), r.data.end());
    ScopeExit wipe([&] { std::fill(bytes.begin(), bytes.end(), uint8_t(0)); });
    if (pending_ && pending_->awaitsInput) {
        const uint32_t status = pending_->takeInput(bytes);
        if (status == kMoreInput) return Status(proto::kOk);
        if (status != proto::kOk) return Status(status);
        pending_->awaitsInput = false;
        keyPress_.Begin(options_.keyTimeout);
        return Status(proto::kWaitingForKey);
    }
    // Paging the entry shown on the token's screen.
    if (shown_ && bytes.size() == 1 && (bytes[0] == 0x18 || bytes[0] == 0x19)) return Status(proto::kOk);
    return Status(proto::kNoWait);
}

FamilyAnswer PasswordBook::Response() {
    if (!pending_) return Status(lastFinal_ ? *lastFinal_ : proto::kNoWait);
    if (pending_->awaitsInput) return Status(proto::kWaitingForKey);
    uint32_t status = proto::kNoWait;
    switch (keyPress_.Poll()) {
        case KeyWaitState::kWaiting:
            return Status(proto::kWaitingForKey);
        case KeyWaitState::kConfirmed:
            status = pending_->apply();
            break;
        case KeyWaitState::kCancelled:
            status = proto::kCancelledOnToken;
            break;
        case KeyWaitState::kTimedOut:
            status = proto::kKeyTimedOut;
            break;
        case KeyWaitState::kIdle:
            break;
    }
    pending_.reset();
    keyPress_.Reset();
    if (status != proto::kNoWait) lastFinal_ = status;
    return Status(status);
}

FamilyAnswer PasswordBook::ExitExclusive() {
    pending_.reset();
    lastFinal_.reset();
    shown_.reset();
    keyPress_.Reset();
    return Status(proto::kOk);
}

FamilyAnswer PasswordBook::BeginConfirmation(std::function<uint32_t()> apply) {
    if (pending_) return Status(proto::kBusy);
    lastFinal_.reset();
    pending_ = Pending{std::move(apply), false, nullptr};
    keyPress_.Begin(options_.keyTimeout);
    return Status(proto::kWaitingForKey);
}

uint32_t PasswordBook::AccessStatus() const {
    if (pinTriesLeft_ == 0) return proto::kLocked;
    if (!pinDigest_.empty() && !pinEntered_) return proto::kLoginRequired;
    return proto::kOk;
}

uint32_t PasswordBook::Refuse(Refusal r) const {
    return proto::RefusalStatus(r, !model_.empty() && model_[0] == u'Q');
}

// ---- Items and categories ---------------------------------------------------------------------

PasswordBook::Item* PasswordBook::FindItem(std::u16string_view title) {
    for (Item& item : items_)
        if (item.entry.title == title) return &item;
    return nullptr;
}

proto::Entry* PasswordBook::FindNote(std::u16string_view title) {
    for (proto::Entry& note : notes_)
        if (note.title == title) return &note;
    return nullptr;
}

const PasswordBook::Category* PasswordBook::FindCategory(int32_t id) const {
    for (const Category& c : categories_)
        if (c.id == id) return &c;
    return nullptr;
}

const PasswordBook::Category* PasswordBook::FindCategoryByName(std::u16string_view name) const {
    for (const Category& c : categories_)
        if (c.name == name) return &c;
    return nullptr;
}

// A known identifier selects its category. An identifier the token does not know makes a new
// category of that name (refused when the name is taken or no room is left); identifier 0 picks
// the category by name, making it when missing.
uint32_t PasswordBook::ResolveCategory(proto::Entry* entry, bool create) {
    if (entry->catalogId != 0) {
        if (const Category* c = FindCategory(entry->catalogId)) {
            entry->catalog = c->name;
            return proto::kOk;
        }
    } else if (const Category* c = FindCategoryByName(entry->catalog)) {
        entry->catalogId = c->id;
        return proto::kOk;
    }
    if (entry->catalog.empty()) return proto::kBadRequest;
    if (FindCategoryByName(entry->catalog)) return Refuse(Refusal::kCategoryExists);
    if (categories_.size() >= options_.categoryCapacity) return Refuse(Refusal::kCategoriesFull);
    if (entry->catalogId == 0) {
        int32_t next = kFirstCategoryId;
        for (const Category& c : categories_) next = std::max(next, c.id + 1);
        entry->catalogId = next;
    }
    if (create) categories_.push_back({entry->catalogId, entry->catalog});
    return proto::kOk;
}

void PasswordBook::DropUnusedCategories() {
    std::erase_if(categories_, [&](const Category& c) {
        return std::none_of(items_.begin(), items_.end(),
                            [&](const Item& i) { return i.entry.catalogId == c.id; });
    });
}

FamilyAnswer PasswordBook::CreateItem(const FamilyRequest& r) {
    proto::ItemRequest req;
    if (!proto::DecodeItemRequest(r.data, &req) || req.entry.title.empty() || !req.hasCategory) {
        return Status(proto::kBadRequest);
    }
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    proto::Entry entry = req.entry;
    auto precheck = [this](proto::Entry* e) -> uint32_t {
        if (FindItem(e->title)) return Refuse(Refusal::kItemExists);
        if (items_.size() >= options_.bookCapacity) return Refuse(Refusal::kItemsFull);
        return ResolveCategory(e, false);
    };
    if (const uint32_t status = precheck(&entry); status != proto::kOk) return Status(status);
    return BeginConfirmation([this, entry, precheck]() mutable {
        if (const uint32_t status = precheck(&entry); status != proto::kOk) return status;
        ResolveCategory(&entry, true);
        if (entry.modified == 0) entry.modified = Now();
        entry.showFlag = 0;
        entry.protect = 0;
        items_.push_back({entry, {}});
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::UpdateItem(const FamilyRequest& r) {
    proto::ItemRequest req;
    if (!proto::DecodeItemRequest(r.data, &req) || r.p1 > proto::kUpdateTakesPassword) {
        return Status(proto::kBadRequest);
    }
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindItem(req.entry.title)) return Status(Refuse(Refusal::kItemNotFound));
    proto::Entry probe = req.entry;
    if (req.hasCategory) {
        if (const uint32_t status = ResolveCategory(&probe, false); status != proto::kOk)
            return Status(status);
    }
    if (pending_) return Status(proto::kBusy);
    auto secret = std::make_shared<TypedSecret>();
    std::string* password = &secret->value;
    auto apply = [this, req, secret, password]() mutable {
        Item* item = FindItem(req.entry.title);
        if (!item) return Refuse(Refusal::kItemNotFound);
        proto::Entry updated = req.entry;
        if (req.hasCategory) {
            if (const uint32_t status = ResolveCategory(&updated, true); status != proto::kOk) return status;
        } else {
            updated.catalogId = item->entry.catalogId;
            updated.catalog = item->entry.catalog;
        }
        updated.modified = req.entry.modified ? req.entry.modified : Now();
        updated.showFlag = item->entry.showFlag;
        updated.protect = item->entry.protect;
        item->entry = updated;
        if (!password->empty()) {
            Wipe(item->password);
            item->password = *password;
            Wipe(*password);
        }
        DropUnusedCategories();
        Save();
        return proto::kOk;
    };
    if (r.p1 != proto::kUpdateTakesPassword) return BeginConfirmation(apply);
    Pending p;
    p.awaitsInput = true;
    p.apply = apply;
    p.takeInput = [secret, password](std::vector<uint8_t>& bytes) {
        const uint32_t check = CheckTypedPassword(bytes, 1, proto::kMaxPassword);
        if (check == proto::kOk) password->assign(bytes.begin(), bytes.end());
        return check;
    };
    lastFinal_.reset();
    pending_ = std::move(p);
    return Status(proto::kWaitingForKey);
}

FamilyAnswer PasswordBook::DeleteItem(const FamilyRequest& r) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindItem(title)) return Status(Refuse(Refusal::kItemNotFound));
    return BeginConfirmation([this, title] {
        Item* item = FindItem(title);
        if (!item) return Refuse(Refusal::kItemNotFound);
        Wipe(item->password);
        items_.erase(items_.begin() + (item - items_.data()));
        DropUnusedCategories();
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::ShowItem(const FamilyRequest& r, bool note) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (note ? !FindNote(title) : !FindItem(title)) {
        return Status(Refuse(note ? Refusal::kNoteNotFound : Refusal::kItemNotFound));
    }
    shown_ = title;
    return Status(proto::kOk);
}

FamilyAnswer PasswordBook::RenameCategory(const FamilyRequest& r) {
    proto::RenameCategoryRequest req;
    if (!proto::DecodeRenameCategory(r.data, &req) || req.newName.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    auto find = [this, req]() -> const Category* {
        const Category* c = FindCategory(req.catalogId);
        return c ? c : FindCategoryByName(req.oldName);
    };
    const Category* c = find();
    if (!c) return Status(Refuse(Refusal::kCategoryNotFound));
    if (const Category* other = FindCategoryByName(req.newName); other && other != c) {
        return Status(Refuse(Refusal::kCategoryExists));
    }
    return BeginConfirmation([this, req, find] {
        const Category* found = find();
        if (!found) return Refuse(Refusal::kCategoryNotFound);
        if (const Category* other = FindCategoryByName(req.newName); other && other != found) {
            return Refuse(Refusal::kCategoryExists);
        }
        const int32_t id = found->id;
        for (Category& cat : categories_)
            if (cat.id == id) cat.name = req.newName;
        for (Item& item : items_)
            if (item.entry.catalogId == id) item.entry.catalog = req.newName;
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::Retitle(const FamilyRequest& r) {
    proto::RetitleRequest req;
    if (!proto::DecodeRetitle(r.data, &req) || req.newTitle.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    Item* item = FindItem(req.oldTitle);
    if (!item) return Status(Refuse(Refusal::kItemNotFound));
    if (req.newTitle != req.oldTitle && FindItem(req.newTitle)) return Status(Refuse(Refusal::kItemExists));
    item->entry.title = req.newTitle;
    item->entry.modified = Now();
    Save();
    return Status(proto::kOk);
}

FamilyAnswer PasswordBook::Page(const std::vector<proto::Entry>& all, uint32_t start) const {
    proto::EntryPage page;
    page.total = uint32_t(all.size());
    if (start > all.size()) return Status(proto::kBadRequest);
    size_t bytes = 0;
    for (size_t i = start; i < all.size(); ++i) {
        const size_t size = proto::EncodeEntry(all[i]).size();
        if (!page.entries.empty() && bytes + size > proto::kPageBudget) break;
        bytes += size;
        page.entries.push_back(all[i]);
    }
    return Status(proto::kOk, proto::EncodePage(page));
}

FamilyAnswer PasswordBook::ReadItems(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    std::vector<proto::Entry> all;
    all.reserve(items_.size());
    for (const Item& item : items_) all.push_back(item.entry);
    return Page(all, uint32_t(r.p1) << 8 | r.p2);
}

FamilyAnswer PasswordBook::ReadNotes(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (notes_.empty()) return Status(proto::kNoNotes);
    std::vector<proto::Entry> all = notes_;
    // Content that may be viewed on the token only stays there.
    for (proto::Entry& note : all)
        if (note.protect == 2) note.text.clear();
    return Page(all, uint32_t(r.p1) << 8 | r.p2);
}

// ---- Notes ------------------------------------------------------------------------------------

FamilyAnswer PasswordBook::CreateNote(const FamilyRequest& r) {
    proto::NoteRequest req;
    if (!proto::DecodeNoteRequest(r.data, &req) || req.title.empty()) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    auto precheck = [this, title = req.title]() -> uint32_t {
        if (FindNote(title)) return Refuse(Refusal::kNoteExists);
        if (notes_.size() >= options_.noteCapacity) return Refuse(Refusal::kNotesFull);
        return proto::kOk;
    };
    if (const uint32_t status = precheck(); status != proto::kOk) return Status(status);
    return BeginConfirmation([this, req, precheck] {
        if (const uint32_t status = precheck(); status != proto::kOk) return status;
        proto::Entry note;
        note.title = req.title;
        note.text = req.text;
        note.modified = req.modified ? req.modified : Now();
        note.protect = req.protect ? 2 : 0;
        notes_.push_back(note);
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::UpdateNote(const FamilyRequest& r) {
    proto::NoteRequest req;
    if (!proto::DecodeNoteRequest(r.data, &req)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindNote(req.title)) return Status(Refuse(Refusal::kNoteNotFound));
    return BeginConfirmation([this, req] {
        proto::Entry* note = FindNote(req.title);
        if (!note) return Refuse(Refusal::kNoteNotFound);
        note->text = req.text;
        note->modified = req.modified ? req.modified : Now();
        Save();
        return proto::kOk;
    });
}

FamilyAnswer PasswordBook::DeleteNote(const FamilyRequest& r) {
    std::u16string title;
    if (!proto::DecodeTitle(r.data, &title)) return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (!FindNote(title)) return Status(Refuse(Refusal::kNoteNotFound));
    return BeginConfirmation([this, title] {
        const auto it = std::find_if(notes_.begin(), notes_.end(),
                                     [&](const proto::Entry& n) { return n.title == title; });
        if (it == notes_.end()) return Refuse(Refusal::kNoteNotFound);
        notes_.erase(it);
        Save();
        return proto::kOk;
    });
}

// ---- Item encryption ----------------------------------------------------------------------------

const ItemKey& PasswordBook::ItemKeyLocked() {
    if (!itemKey_) {
        ItemKey key;
        random_(key.enc.data(), key.enc.size());
        random_(key.mac.data(), key.mac.size());
        itemKey_ = key;
        Save();
    }
    return *itemKey_;
}

FamilyAnswer PasswordBook::Crypt(const FamilyRequest& r, bool encrypt) {
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (encrypt) {
        if (r.data.size() > proto::kMaxItemValue) return Status(proto::kBadRequest);
        return Status(proto::kOk, SealItem(ItemKeyLocked(), r.data));
    }
    auto plain = OpenItem(ItemKeyLocked(), r.data);
    if (!plain) return Status(proto::kItemDataInvalid);
    return Status(proto::kOk, std::move(*plain));
}

// ---- Persistence ------------------------------------------------------------------------------

void PasswordBook::Save() {
    ByteWriter w;
    w.WriteU8(kStateVersion);
    WriteString(w, serial_);
    proto::WriteText(w, name_);
    w.WriteU32Le(screenOffSeconds_);
    w.WriteU32Le(powerOffSeconds_);
    w.WriteU32Le(clockBase_);
    w.WriteU8(uint8_t((flags_.activated ? 1 : 0) | (flags_.userKey ? 2 : 0) | (flags_.clockSet ? 4 : 0)));
    WriteString(w, pinDigest_);
    WriteString(w, pinSalt_);
    w.WriteU32Le(pinTriesLeft_);
    w.WriteU16Le(uint16_t(categories_.size()));
    for (const Category& c : categories_) {
        w.WriteU32Le(uint32_t(c.id));
        proto::WriteText(w, c.name);
    }
    w.WriteU32Le(uint32_t(items_.size()));
    for (const Item& item : items_) {
        proto::WriteEntry(w, item.entry);
        WriteString(w, item.password);
    }
    w.WriteU32Le(uint32_t(notes_.size()));
    for (const proto::Entry& note : notes_) proto::WriteEntry(w, note);
    w.WriteU8(itemKey_ ? 1 : 0);
    if (itemKey_) {
        w.WriteBytes(itemKey_->enc.data(), 16);
        w.WriteBytes(itemKey_->mac.data(), 16);
    }
    w.WriteU8(backupKey_ ? 1 : 0);
    if (backupKey_) w.WriteBytes(backupKey_->data(), 16);
    std::vector<uint8_t> bytes = w.Take();
    state_.Put(kStateKey, bytes);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
}

void PasswordBook::Load() {
    const auto bytes = state_.Get(kStateKey);
    bool ok = false;
    if (bytes) {
        ByteReader r(*bytes);
        uint8_t version = 0, flagBits = 0, hasKey = 0;
        uint16_t categoryCount = 0;
        uint32_t itemCount = 0, noteCount = 0;
        ok = r.ReadU8(&version) && version == kStateVersion && ReadString(r, &serial_) &&
             proto::ReadText(r, proto::kMaxName, &name_) && r.ReadU32Le(&screenOffSeconds_) &&
             r.ReadU32Le(&powerOffSeconds_) && r.ReadU32Le(&clockBase_) && r.ReadU8(&flagBits) &&
             ReadString(r, &pinDigest_) && ReadString(r, &pinSalt_) && r.ReadU32Le(&pinTriesLeft_) &&
             r.ReadU16Le(&categoryCount);
        for (uint16_t i = 0; ok && i < categoryCount; ++i) {
            Category c;
            uint32_t id = 0;
            ok = r.ReadU32Le(&id) && proto::ReadText(r, proto::kMaxCategory, &c.name);
            c.id = int32_t(id);
            categories_.push_back(c);
        }
        ok = ok && r.ReadU32Le(&itemCount);
        for (uint32_t i = 0; ok && i < itemCount; ++i) {
            Item item;
            ok = proto::ReadEntry(r, &item.entry) && ReadString(r, &item.password);
            items_.push_back(std::move(item));
        }
        ok = ok && r.ReadU32Le(&noteCount);
        for (uint32_t i = 0; ok && i < noteCount; ++i) {
            proto::Entry note;
            ok = proto::ReadEntry(r, &note);
            notes_.push_back(std::move(note));
        }
        ok = ok && r.ReadU8(&hasKey) && hasKey <= 1;
        if (ok && hasKey) {
            ItemKey key;
            ok = r.CopyBytes(key.enc.data(), 16) && r.CopyBytes(key.mac.data(), 16);
            itemKey_ = key;
        }
        uint8_t hasBackupKey = 0;
        ok = ok && r.ReadU8(&hasBackupKey) && hasBackupKey <= 1;
        if (ok && hasBackupKey) {
            std::array<uint8_t, 16> key{};
            ok = r.CopyBytes(key.data(), 16);
            backupKey_ = key;
        }
        ok = ok && r.empty();
        if (ok) {
            flags_ = {bool(flagBits & 1), bool(flagBits & 2), bool(flagBits & 4)};
            return;
        }
    }
    // First use (or a record this version cannot read): a factory-fresh book.
    items_.clear();
    categories_.clear();
    notes_.clear();
    itemKey_.reset();
    backupKey_.reset();
    pinDigest_.clear();
    pinSalt_.clear();
    pinTriesLeft_ = options_.pinTries;
    name_ = u"Norqal";
    screenOffSeconds_ = 30;
    powerOffSeconds_ = 300;
    clockBase_ = 0;
    serial_ = options_.serial;
    if (serial_.empty()) {
        uint8_t random[16];
        random_(random, sizeof random);
        for (size_t i = 0; i < 16; ++i) serial_.push_back(char('0' + random[i] % 10));
    }
    Save();
}

}  // namespace nqx::vtoken::book

namespace nqx::vtoken::book {

// ---- Backup and restore -------------------------------------------------------------------------
//
// Blob: "NQXB", version, generation (1 or 2), key check (16), nonce (16), u32 body length, body
// (SM4-CTR under a key derived from the backup key and the nonce), tag (16, HMAC-SM3 over all
// before it under a second derived key). The body: categories, items with their passwords, notes.

const std::array<uint8_t, 16>& PasswordBook::BackupKeyLocked() {
    if (!backupKey_) {
        std::array<uint8_t, 16> key{};
        random_(key.data(), key.size());
        backupKey_ = key;
        Save();
    }
    return *backupKey_;
}

std::vector<uint8_t> PasswordBook::SealBackup(const std::array<uint8_t, 16>& key) {
    ByteWriter body;
    body.WriteU16Le(uint16_t(categories_.size()));
    for (const Category& c : categories_) {
        body.WriteU32Le(uint32_t(c.id));
        proto::WriteText(body, c.name);
    }
    body.WriteU32Le(uint32_t(items_.size()));
    for (const Item& item : items_) {
        proto::WriteEntry(body, item.entry);
        WriteString(body, item.password);
    }
    body.WriteU32Le(uint32_t(notes_.size()));
    for (const proto::Entry& note : notes_) proto::WriteEntry(body, note);
    std::vector<uint8_t> plain = body.Take();

    std::array<uint8_t, 16> nonce;
    random_(nonce.data(), nonce.size());
    ItemKey cipher;
    cipher.enc = Derive(key, "backup-enc", nonce);
    const auto check = Derive(key, "backup-check");
    const auto macKey = Derive(key, "backup-mac");
    ByteWriter w;
    w.WriteBytes(kBackupMagic, 4);
    w.WriteU8(kBackupVersion);
    w.WriteU8(!model_.empty() && model_[0] == u'Q' ? 2 : 1);
    w.WriteBytes(check.data(), 16);
    w.WriteBytes(nonce.data(), 16);
    w.WriteU32Le(uint32_t(plain.size()));
    const std::vector<uint8_t> encrypted = CounterCrypt(cipher.enc, nonce, plain);
    std::fill(plain.begin(), plain.end(), uint8_t(0));
    w.WriteBytes(encrypted.data(), encrypted.size());
    std::vector<uint8_t> blob = w.Take();
    const auto tag = HmacSm3(macKey, blob);
    blob.insert(blob.end(), tag.begin(), tag.begin() + 16);
    return blob;
}

uint32_t PasswordBook::OpenBackup(std::span<const uint8_t> blob, std::vector<Item>* items,
                                  std::vector<Category>* categories, std::vector<proto::Entry>* notes) {
    ByteReader r(blob);
    std::span<const uint8_t> magic, check, nonce, body;
    uint8_t version = 0, generation = 0;
    uint32_t length = 0;
    if (!r.ReadBytes(4, &magic) || !std::equal(magic.begin(), magic.end(), kBackupMagic) ||
        !r.ReadU8(&version) || version != kBackupVersion || !r.ReadU8(&generation) ||
        !r.ReadBytes(16, &check) || !r.ReadBytes(16, &nonce) || !r.ReadU32Le(&length) ||
        !r.ReadBytes(length, &body) || r.remaining() != 16) {
        return proto::kBadBackup;
    }
    const bool second = !model_.empty() && model_[0] == u'Q';
    if (generation != (second ? 2 : 1)) return proto::kRestoreNotSupported;

    // Our own backup opens with our key; another token's with the key the user typed.
    std::array<uint8_t, 16> key = BackupKeyLocked();
    const auto sameCheck = [&](const std::array<uint8_t, 16>& k) {
        const auto c = Derive(k, "backup-check");
        return std::equal(c.begin(), c.end(), check.begin());
    };
    if (!sameCheck(key)) {
        if (!enteredBackupKey_) return proto::kBackupKeyNeeded;
        key = *enteredBackupKey_;
        if (!sameCheck(key)) {
            enteredBackupKey_.reset();
            return proto::kBackupKeyWrong;
        }
    }
    const auto tag = HmacSm3(Derive(key, "backup-mac"), blob.first(blob.size() - 16));
    uint8_t diff = 0;
    for (size_t i = 0; i < 16; ++i) diff |= tag[i] ^ blob[blob.size() - 16 + i];
    if (diff != 0) return proto::kBadBackup;

    std::array<uint8_t, 16> nonceArray;
    std::copy(nonce.begin(), nonce.end(), nonceArray.begin());
    std::vector<uint8_t> plain = CounterCrypt(Derive(key, "backup-enc", nonce), nonceArray, body);
    ScopeExit wipe([&] { std::fill(plain.begin(), plain.end(), uint8_t(0)); });
    ByteReader p(plain);
    uint16_t categoryCount = 0;
    uint32_t itemCount = 0, noteCount = 0;
    if (!p.ReadU16Le(&categoryCount)) return proto::kBadBackup;
    for (uint16_t i = 0; i < categoryCount; ++i) {
        Category c;
        uint32_t id = 0;
        if (!p.ReadU32Le(&id) || !proto::ReadText(p, proto::kMaxCategory, &c.name)) return proto::kBadBackup;
        c.id = int32_t(id);
        categories->push_back(c);
    }
    if (!p.ReadU32Le(&itemCount) || itemCount > p.remaining()) return proto::kBadBackup;
    for (uint32_t i = 0; i < itemCount; ++i) {
        Item item;
        if (!proto::ReadEntry(p, &item.entry) || !ReadString(p, &item.password)) return proto::kBadBackup;
        items->push_back(std::move(item));
    }
    if (!p.ReadU32Le(&noteCount) || noteCount > p.remaining()) return proto::kBadBackup;
    for (uint32_t i = 0; i < noteCount; ++i) {
        proto::Entry note;
        if (!proto::ReadEntry(p, &note)) return proto::kBadBackup;
        notes->push_back(std::move(note));
    }
    if (!p.empty()) return proto::kBadBackup;
    if (items->size() > options_.bookCapacity) return proto::kRestoreItemsFull;
    if (notes->size() > options_.noteCapacity) return proto::kRestoreNotesFull;
    if (categories->size() > options_.categoryCapacity) return proto::kRestoreCategoriesFull;
    return proto::kOk;
}

FamilyAnswer PasswordBook::Backup(const FamilyRequest& r) {
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    if (r.p1 == proto::kBackupStart) {
        if (!r.data.empty()) return Status(proto::kBadRequest);
        return BeginConfirmation([this] {
            std::fill(backupBlob_.begin(), backupBlob_.end(), uint8_t(0));
            backupBlob_ = SealBackup(BackupKeyLocked());
            return proto::kOk;
        });
    }
    ByteReader req(r.data);
    uint32_t offset = 0;
    if (r.p1 != proto::kBackupRead || !req.ReadU32Le(&offset) || !req.empty() || backupBlob_.empty() ||
        offset > backupBlob_.size()) {
        return Status(proto::kBadRequest);
    }
    const size_t n = std::min(proto::kBlobPiece, backupBlob_.size() - offset);
    ByteWriter w;
    w.WriteU32Le(uint32_t(backupBlob_.size()));
    w.WriteBytes(backupBlob_.data() + offset, n);
    return Status(proto::kOk, w.Take());
}

FamilyAnswer PasswordBook::Restore(const FamilyRequest& r) {
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    ByteReader req(r.data);
    uint32_t value = 0;
    switch (r.p1) {
        case proto::kRestoreBegin:
            if (!req.ReadU32Le(&value) || !req.empty() || value == 0 || value > proto::kMaxBlob) {
                return Status(proto::kBadRequest);
            }
            restoreBlob_.clear();
            restoreBlob_.reserve(value);
            return Status(proto::kOk);
        case proto::kRestorePiece:
            if (!req.ReadU32Le(&value) || value != restoreBlob_.size() ||
                restoreBlob_.size() + req.remaining() > proto::kMaxBlob) {
                return Status(proto::kBadRequest);
            }
            restoreBlob_.insert(restoreBlob_.end(), req.data(), req.data() + req.remaining());
            return Status(proto::kOk);
        case proto::kRestoreFinish: {
            if (!r.data.empty()) return Status(proto::kBadRequest);
            auto items = std::make_shared<std::vector<Item>>();
            auto categories = std::make_shared<std::vector<Category>>();
            auto notes = std::make_shared<std::vector<proto::Entry>>();
            const uint32_t status = OpenBackup(restoreBlob_, items.get(), categories.get(), notes.get());
            std::fill(restoreBlob_.begin(), restoreBlob_.end(), uint8_t(0));
            restoreBlob_.clear();
            if (status != proto::kOk) return Status(status);
            return BeginConfirmation([this, items, categories, notes] {
                for (Item& item : items_) Wipe(item.password);
                items_ = std::move(*items);
                categories_ = std::move(*categories);
                notes_ = std::move(*notes);
                enteredBackupKey_.reset();
                Save();
                return proto::kOk;
            });
        }
        default:
            return Status(proto::kBadRequest);
    }
}

// The key typed on the PC arrives as 0x11, then eight groups of four hex digits.
FamilyAnswer PasswordBook::BackupKey(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (r.p1 == proto::kBackupKeyShow) {
        if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
        BackupKeyLocked();  // the token's screen shows it
        return Status(proto::kOk);
    }
    if (r.p1 != proto::kBackupKeyEnter) return Status(proto::kBadRequest);
    if (pending_) return Status(proto::kBusy);
    auto digits = std::make_shared<std::array<uint8_t, 32>>();
    auto groups = std::make_shared<uint8_t>(0);
    Pending p;
    p.awaitsInput = true;
    p.takeInput = [digits, groups](std::vector<uint8_t>& bytes) -> uint32_t {
        if (bytes.size() == 1 && bytes[0] == 0x11) return kMoreInput;
        if (bytes.size() != 7 || bytes[0] != 0x1B || bytes[1] != 0x4C || bytes[2] < 1 || bytes[2] > 8) {
            return proto::kBadRequest;
        }
        for (size_t i = 0; i < 4; ++i) {
            if (bytes[3 + i] < 0xA0 || bytes[3 + i] > 0xAF) return proto::kBadRequest;
            (*digits)[(bytes[2] - 1) * 4 + i] = uint8_t(bytes[3 + i] - 0xA0);
        }
        *groups |= uint8_t(1u << (bytes[2] - 1));
        return *groups == 0xFF ? proto::kOk : kMoreInput;
    };
    p.apply = [this, digits] {
        std::array<uint8_t, 16> key{};
        for (size_t i = 0; i < 16; ++i) key[i] = uint8_t((*digits)[2 * i] << 4 | (*digits)[2 * i + 1]);
        digits->fill(0);
        enteredBackupKey_ = key;
        return proto::kOk;
    };
    lastFinal_.reset();
    pending_ = std::move(p);
    return Status(proto::kWaitingForKey);
}

std::array<uint8_t, 16> PasswordBook::BackupKeyOnScreen() {
    std::lock_guard lock(mutex_);
    return BackupKeyLocked();
}

}  // namespace nqx::vtoken::book
