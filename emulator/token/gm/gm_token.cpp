// Dispatch, persistence, device authentication and PINs of the GM/T object model.
#include "gm_token.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <openssl/crypto.h>

#include "crypto/sm4.h"
#include "link/command_table.h"

namespace nqx::vtoken::gm {
namespace {

// The key under which the whole serialized model sits in the token's state store.
constexpr const char* kStateKey = "gm/model";
constexpr size_t kPinMin = 6;
constexpr size_t kPinMax = 16;
constexpr uint8_t kAppPin = 3;
constexpr uint8_t kDeviceAdminPin = 0;

// The handlers index the device's PIN records by P2 and a container's keys and certificates by
// P1; the command rows hold both inside those arrays before a handler runs.
static_assert(link::kPinTypes.low == 0 && link::kPinTypes.high == kAppPin &&
              kAppPin == std::extent_v<decltype(Model::devicePins)>);
// The slot index a handler reads from P1 can reach every key and certificate slot and none past
// them.
static_assert(link::kKeyPair.low == 0 &&
              link::kKeyPair.high + 1u == std::extent_v<decltype(ContainerObject::keys)> &&
              link::kKeyPair.high + 1u == std::extent_v<decltype(ContainerObject::certs)>);

// A PIN is 6 to 16 characters with no NUL byte.
bool PinLengthOk(const std::string& pin) {
    return pin.size() >= kPinMin && pin.size() <= kPinMax && pin.find('\0') == std::string::npos;
}

}  // namespace

// A NUL anywhere makes the name invalid, so a name read here never carries its own terminator.
bool ValidName(std::span<const uint8_t> bytes, size_t minLength, size_t maxLength) {
    return bytes.size() >= minLength && bytes.size() <= maxLength &&
           std::find(bytes.begin(), bytes.end(), uint8_t(0)) == bytes.end();
}

// Handle scans this table linearly by INS, and the first match wins. Two rows share EccVerify, and
// any INS not listed here falls through to the session crypto.
const GmToken::Row GmToken::kRows[] = {
    {&link::Command("GM_DEV_AUTH"), &GmToken::DevAuth},
    {&link::Command("GM_GET_PIN_INFO"), &GmToken::GetPinInfo},
    {&link::Command("GM_VERIFY_PIN"), &GmToken::VerifyPin},
    {&link::Command("GM_CHANGE_PIN"), &GmToken::ChangePin},
    {&link::Command("GM_UNBLOCK_PIN"), &GmToken::UnblockPin},
    {&link::Command("GM_CLEAR_SECURE_STATE"), &GmToken::ClearSecureState},
    {&link::Command("GM_CREATE_APPLICATION"), &GmToken::CreateApp},
    {&link::Command("GM_ENUM_APPLICATION"), &GmToken::EnumApps},
    {&link::Command("GM_DELETE_APPLICATION"), &GmToken::DeleteApp},
    {&link::Command("GM_OPEN_APPLICATION"), &GmToken::OpenAppCommand},
    {&link::Command("GM_CLOSE_APPLICATION"), &GmToken::CloseApp},
    {&link::Command("GM_CREATE_FILE"), &GmToken::CreateFile},
    {&link::Command("GM_DELETE_FILE"), &GmToken::DeleteFile},
    {&link::Command("GM_ENUM_FILES"), &GmToken::EnumFiles},
    {&link::Command("GM_GET_FILE_INFO"), &GmToken::FileInfo},
    {&link::Command("GM_READ_FILE"), &GmToken::ReadFile},
    {&link::Command("GM_WRITE_FILE"), &GmToken::WriteFile},
    {&link::Command("GM_CREATE_CONTAINER"), &GmToken::CreateContainer},
    {&link::Command("GM_OPEN_CONTAINER"), &GmToken::OpenContainer},
    {&link::Command("GM_CLOSE_CONTAINER"), &GmToken::CloseContainer},
    {&link::Command("GM_ENUM_CONTAINER"), &GmToken::EnumContainers},
    {&link::Command("GM_DELETE_CONTAINER"), &GmToken::DeleteContainer},
    {&link::Command("GM_GET_CONTAINER_TYPE"), &GmToken::ContainerType},
    {&link::Command("GM_IMPORT_CERTIFICATE"), &GmToken::ImportCert},
    {&link::Command("GM_EXPORT_CERTIFICATE"), &GmToken::ExportCert},
    {&link::Command("GM_GEN_ECC_KEYPAIR"), &GmToken::GenEccKeyPair},
    {&link::Command("GM_ECC_SIGN"), &GmToken::EccSign},
    {&link::Command("GM_EXPORT_PUBLIC_KEY"), &GmToken::ExportPublicKey},
    {&link::Command("GM_ECC_VERIFY"), &GmToken::EccVerify},
    {&link::Command("GM_EXT_ECC_VERIFY"), &GmToken::EccVerify},
    {&link::Command("GM_IMPORT_ECC_KEYPAIR"), &GmToken::ImportEccKeyPair},
    {&link::Command("GM_EXT_ECC_ENCRYPT"), &GmToken::ExtEccEncrypt},
    {&link::Command("GM_EXT_ECC_DECRYPT"), &GmToken::ExtEccDecrypt},
    {&link::Command("GM_EXT_ECC_SIGN"), &GmToken::ExtEccSign},
    {&link::Command("GM_GEN_RSA_KEYPAIR"), &GmToken::GenRsaKeyPair},
    {&link::Command("GM_RSA_SIGN"), &GmToken::RsaSign},
    {&link::Command("GM_RSA_VERIFY"), &GmToken::RsaVerify},
    {&link::Command("GM_RSA_CRYPT"), &GmToken::RsaCrypt},
    {&link::Command("GM_IMPORT_RSA_KEYPAIR"), &GmToken::ImportRsaKeyPair},
    {&link::Command("GM_GEN_EXT_RSA_KEY"), &GmToken::GenExtRsaKey},
    {&link::Command("GM_EXT_RSA_PUBKEY_OP"), &GmToken::ExtRsaPublicOp},
    {&link::Command("GM_EXT_RSA_PRIKEY_OP"), &GmToken::ExtRsaPrivateOp},
    {&link::Command("GM_RSA_EXPORT_SESSION_KEY"), &GmToken::RsaExportSessionKey},
    {&link::Command("GM_ECC_EXPORT_SESSION_KEY"), &GmToken::EccExportSessionKey},
    {&link::Command("GM_IMPORT_SESSION_KEY"), &GmToken::ImportSessionKey},
    {&link::Command("GM_ECC_AGREEMENT_DATA"), &GmToken::AgreementData},
    {&link::Command("GM_ECC_AGREEMENT_DATA_AND_KEY"), &GmToken::AgreementDataAndKey},
    {&link::Command("GM_ECC_AGREEMENT_KEY"), &GmToken::AgreementKey},
};

GmToken::GmToken(VirtualToken& token, GmOptions options) : token_(token), options_(std::move(options)) {
    // A stored model is used only if it parses. Otherwise the defaults below are built and saved,
    // which replaces whatever unparseable state was stored.
    if (auto stored = token_.state().Get(kStateKey)) {
        if (auto parsed = Model::Parse(*stored)) {
            model_ = std::move(*parsed);
            return;
        }
    }
    // Each of the three device PINs gets the factory PIN under its own fresh salt, with full
    // retries.
    for (PinRecord& pin : model_.devicePins) {
        std::array<uint8_t, 16> salt;
        FreshSalt(&salt);
        pin.Set(options_.defaultDevicePin, salt);
        pin.maxRetries = pin.retriesLeft = options_.devicePinRetries;
    }
    Save();
}

bool GmToken::Save() {
    return token_.state().Put(kStateKey, model_.Serialize());
}

// Mutating handlers end with this, so a change that cannot be persisted answers kInternal even
// though the in-memory model has already changed.
FamilyAnswer GmToken::Saved() {
    return Sw(Save() ? sw::kOk : sw::kInternal);
}

void GmToken::FreshSalt(std::array<uint8_t, 16>* salt) {
    token_.Random(salt->data(), salt->size());
}

namespace {
// Both the typed PIN and the new PIN are overwritten in place before an entry is dropped.
void Cleanse(PinEntry& entry) {
    OPENSSL_cleanse(entry.pin.data(), entry.pin.size());
    OPENSSL_cleanse(entry.newPin.data(), entry.newPin.size());
}
}  // namespace

// promptShowing returns 0 when no prompt is up. The entry is then wiped and refused, not kept for
// a later prompt.
bool GmToken::TypeOnPrompt(PinEntry entry) {
    // The token's lock is taken (and let go) before userMutex_, as a handler takes them.
    entry.prompt = token_.promptShowing();
    if (entry.prompt == 0) {
        Cleanse(entry);
        return false;
    }
    std::lock_guard lock(userMutex_);
    // Entries typed at earlier prompts are dropped first, so the queue holds only entries for the
    // current prompt and scripted ones with prompt 0.
    DropStaleEntries(entry.prompt);
    queued_.push_back(std::move(entry));
    return true;
}

void GmToken::QueuePinEntry(PinEntry entry) {
    // Prompt 0 marks a scripted entry that answers whichever PIN request comes next, including a
    // fresh command.
    entry.prompt = 0;
    std::lock_guard lock(userMutex_);
    queued_.push_back(std::move(entry));
}

void GmToken::SetStandingPinEntry(PinEntry entry) {
    std::lock_guard lock(userMutex_);
    standing_ = std::move(entry);
}

void GmToken::ClearPinEntries() {
    std::lock_guard lock(userMutex_);
    for (PinEntry& entry : queued_) Cleanse(entry);
    queued_.clear();
}

// promptPending is used here, not promptShowing, so an entry for a prompt still awaiting its late
// poll is counted.
size_t GmToken::QueuedPinEntries() {
    // Typed just before the prompt's time ran out, an entry still answers that prompt's next poll.
    const uint64_t pending = token_.promptPending();
    std::lock_guard lock(userMutex_);
    DropStaleEntries(pending);
    return queued_.size();
}

// Scripted entries, with prompt 0, always survive. Typed entries survive only if they belong to
// `prompt`. Example: with entries for prompts 0, 4 and 5 and prompt 5, the entry for 4 is wiped.
void GmToken::DropStaleEntries(uint64_t prompt) {
    std::erase_if(queued_, [&](PinEntry& entry) {
        const bool stale = entry.prompt != 0 && entry.prompt != prompt;
        if (stale) Cleanse(entry);
        return stale;
    });
}

// Only entries typed at the dropped prompt go; scripted entries stay queued.
void GmToken::PromptDropped(uint64_t prompt) {
    std::lock_guard lock(userMutex_);
    std::erase_if(queued_, [&](PinEntry& entry) {
        const bool typedThere = entry.prompt == prompt;
        if (typedThere) Cleanse(entry);
        return typedThere;
    });
}

// A fresh command takes only an entry queued ahead; what was typed at a prompt answers that prompt.
// The late poll of a prompt the token let go has nothing typed for it: it times out.
PinEntry GmToken::NextPinEntry(const FamilyRequest& request, bool wantsNewPin) {
    // Example: a poll carrying prompt 7 while prompt 9 is pending belongs to a prompt already let
    // go, so it times out without touching the queue.
    const uint64_t pending = token_.promptPending();
    if (request.prompt != 0 && request.prompt != pending) return PinEntry::TimeOut();
    std::lock_guard lock(userMutex_);
    DropStaleEntries(pending);
    // A fresh command has prompt 0, so it matches only scripted entries. A poll matches either
    // scripted entries or what was typed at its own prompt, and the earliest queued one wins.
    auto it = std::find_if(queued_.begin(), queued_.end(), [&](const PinEntry& entry) {
        return entry.prompt == 0 || entry.prompt == request.prompt;
    });
    if (it == queued_.end()) {
        // A standing PIN holds no new one: a change or an unblock asks the person at the token.
        PinEntry standing = standing_;
        if (wantsNewPin && standing.kind == PinEntry::Kind::kTyped && standing.newPin.empty())
            standing = PinEntry::Wait();
        // A waiting standing entry becomes a time-out once the user's time has run out, so the
        // prompt does not wait forever.
        if (standing.kind == PinEntry::Kind::kWait && request.userTimedOut) return PinEntry::TimeOut();
        return standing;
    }
    // A queued entry is used once; the standing entry is returned as a copy and stays in place.
    PinEntry entry = std::move(*it);
    queued_.erase(it);
    return entry;
}

// Everything tied to power-on goes here: typed entries, device authentication, verified PINs, open
// applications, session keys, and agreement scalars, which are wiped before the map is cleared.
void GmToken::PowerOff() {
    ClearPinEntries();  // what was typed is forgotten with the power
    deviceAuthenticated_ = false;
    std::fill(std::begin(deviceVerified_), std::end(deviceVerified_), false);
    sessions_.clear();
    crypto_.PowerOff();
    for (auto& [id, agreement] : agreements_) OPENSSL_cleanse(agreement.temp.data(), agreement.temp.size());
    agreements_.clear();
}

FamilyAnswer GmToken::Handle(const FamilyRequest& request) {
    // P1, P2 and Le are held to the command's row before any handler sees the request.
    if (const link::CommandInfo* command = link::FindCommand(link::kMtypeApplication, 0x80, request.ins)) {
        const uint16_t status = link::RuleStatus(command->request, request.p1, request.p2, request.le);
        if (status != link::kSwRuleKept) return Sw(status);
    }
    for (const Row& row : kRows)
        if (row.command->ins == request.ins) return (this->*row.handler)(request);
    if (auto answer = crypto_.Handle(request)) return *answer;
    // 0x6D00 is the ISO 7816 status for an instruction that is not supported.
    return Sw(0x6D00);
}

AppObject* GmToken::OpenApp(std::span<const uint8_t> id, FamilyAnswer* answer) {
    // An unknown id answers kAppNotExists. An id that exists but is not currently open answers
    // kWrongOrder.
    AppObject* app = model_.AppById(id);
    if (!app) {
        *answer = Sw(sw::kAppNotExists);
        return nullptr;
    }
    if (SessionOf(*app).openCount == 0) {
        *answer = Sw(sw::kWrongOrder);
        return nullptr;
    }
    return app;
}

bool GmToken::Satisfied(const AppObject& app, uint32_t rights) {
    // kRightAnyone passes without a session. kRightNever (0) has neither bit set, so it always
    // fails. Example: rights 0x11 pass when either the user or the administrator is verified.
    if (rights == kRightAnyone) return true;
    const AppSession& session = SessionOf(app);
    return ((rights & kRightAdmin) && session.admin) || ((rights & kRightUser) && session.user);
}

// --- Device authentication ----------------------------------------------------------------------

// The host proves the device authentication key: the token's last random number (8 bytes and 8
// zero bytes) encrypted with it. One random number serves one attempt.
FamilyAnswer GmToken::DevAuth(const FamilyRequest& request) {
    if (request.data.size() != 16) return Sw(sw::kInDataLen);
    // Taking the random number consumes it, so a second attempt needs a fresh challenge.
    const auto random = token_.TakeLastRandom();
    // Authentication is cleared before any check, so a failed or out-of-order attempt also ends an
    // earlier success.
    deviceAuthenticated_ = false;
    if (!random) return Sw(sw::kWrongOrder);
    uint8_t block[16] = {}, expected[16];
    std::memcpy(block, random->data(), 8);
    const std::vector<uint8_t> key = token_.DeviceAuthKey();
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    Sm4CryptEcb(&ctx, 16, block, expected);
    uint8_t diff = 0;
    // All 16 bytes are compared, with differences ORed together, without stopping at the first
    // mismatch.
    for (size_t i = 0; i < 16; ++i) diff |= uint8_t(expected[i] ^ request.data[i]);
    if (diff != 0) return Sw(sw::kAuthFailed);
    deviceAuthenticated_ = true;
    return Sw(sw::kOk);
}

// --- PINs ------------------------------------------------------------------------------------------

// Type 3 names the user PIN of an open application (the unblock: its administrator PIN); types 0
// to 2 the device's PINs, without data (the unblock of types 1 and 2: the device PIN 0).
PinRecord* GmToken::PinOf(const FamilyRequest& request, bool admin, bool** verified, FamilyAnswer* answer) {
    // For type 3 the data is the application's two id bytes, and *verified points into that
    // application's session.
    if (request.p2 == kAppPin) {
        if (request.data.size() != 2) {
            *answer = Sw(sw::kInDataLen);
            return nullptr;
        }
        AppObject* app = OpenApp(request.data, answer);
        if (!app) return nullptr;
        AppSession& session = SessionOf(*app);
        *verified = admin ? &session.admin : &session.user;
        return admin ? &app->admin : &app->user;
    }
    if (!request.data.empty()) {
        *answer = Sw(sw::kInDataLen);
        return nullptr;
    }
    // For an unblock of device type 1 or 2, the PIN checked is device PIN 0. Example: P2 = 2 with
    // admin set selects devicePins[0], and its flag deviceVerified_[0].
    const uint8_t type = admin ? kDeviceAdminPin : request.p2;
    // Device PIN 0 has no PIN above it, so unblocking it is refused as a wrong P1/P2.
    if (admin && request.p2 == kDeviceAdminPin) {
        *answer = Sw(sw::kWrongP1P2);
        return nullptr;
    }
    *verified = &deviceVerified_[type];
    return &model_.devicePins[type];
}

void GmToken::SetChosenPin(PinRecord& pin, std::string_view value) {
    std::array<uint8_t, 16> salt;
    FreshSalt(&salt);
    pin.Set(value, salt);
    // A chosen PIN starts with all its tries and is no longer marked as the default.
    pin.retriesLeft = pin.maxRetries;
    pin.isDefault = false;
}

bool GmToken::TypedNewPin(const FamilyRequest& request, PinEntry* entry, FamilyAnswer* answer) {
    *entry = NextPinEntry(request, true);
    if (entry->kind != PinEntry::Kind::kTyped) {
        *answer = NoEntry(*entry);
        return false;
    }
    // Only the new PIN's length is checked here; the old PIN is simply compared.
    if (!PinLengthOk(entry->newPin)) {
        *answer = Sw(sw::kPinLenRange);
        return false;
    }
    return true;
}

FamilyAnswer GmToken::NoEntry(const PinEntry& entry) {
    // kWait answers AwaitUser so the host polls again; a cancel and a time-out each get a status
    // word.
    if (entry.kind == PinEntry::Kind::kWait) return FamilyAnswer::AwaitUser();
    return Sw(entry.kind == PinEntry::Kind::kCancel ? sw::kCancelled : sw::kTimeout);
}

FamilyAnswer GmToken::WrongPin(PinRecord& pin) {
    // The count stops at zero, and it is saved even though the command fails, so a wrong try
    // survives a power cycle.
    if (pin.retriesLeft > 0) --pin.retriesLeft;
    Save();
    if (pin.locked()) return Sw(sw::kPinLocked);
    // The one data byte is the number of tries left.
    return Sw(sw::kPinIncorrect, {pin.retriesLeft});
}

FamilyAnswer GmToken::GetPinInfo(const FamilyRequest& request) {
    FamilyAnswer answer;
    bool* verified = nullptr;
    PinRecord* pin = PinOf(request, false, &verified, &answer);
    if (!pin) return answer;
    // Three bytes: 1 if the PIN is still the default (else 0), the maximum retries, the retries
    // left.
    return Sw(sw::kOk, {uint8_t(pin->isDefault ? 1 : 0), pin->maxRetries, pin->retriesLeft});
}

FamilyAnswer GmToken::VerifyPin(const FamilyRequest& request) {
    FamilyAnswer answer;
    bool* verified = nullptr;
    PinRecord* pin = PinOf(request, false, &verified, &answer);
    if (!pin) return answer;
    // A locked PIN is refused before any entry is taken from the queue, so no typed PIN is
    // consumed.
    if (pin->locked()) return Sw(sw::kPinLocked);
    const PinEntry entry = NextPinEntry(request, false);
    if (entry.kind != PinEntry::Kind::kTyped) return NoEntry(entry);
    *verified = false;
    if (!pin->Matches(entry.pin)) return WrongPin(*pin);
    // A correct PIN restores the full retry count.
    pin->retriesLeft = pin->maxRetries;
    *verified = true;
    return Saved();
}

FamilyAnswer GmToken::ChangePin(const FamilyRequest& request) {
    FamilyAnswer answer;
    bool* verified = nullptr;
    PinRecord* pin = PinOf(request, false, &verified, &answer);
    if (!pin) return answer;
    if (pin->locked()) return Sw(sw::kPinLocked);
    PinEntry entry;
    if (!TypedNewPin(request, &entry, &answer)) return answer;
    *verified = false;
    if (!pin->Matches(entry.pin)) return WrongPin(*pin);
    // SetChosenPin resets this PIN's tries, and the holder counts as verified under the new PIN.
    SetChosenPin(*pin, entry.newPin);
    *verified = true;
    return Saved();
}

// The administrator's PIN (or the device's PIN 0) is typed, then the new PIN of the locked one.
FamilyAnswer GmToken::UnblockPin(const FamilyRequest& request) {
    FamilyAnswer answer;
    bool* adminVerified = nullptr;
    PinRecord* admin = PinOf(request, true, &adminVerified, &answer);
    if (!admin) return answer;
    bool* userVerified = nullptr;
    PinRecord* user =
        request.p2 == kAppPin ? &model_.AppById(request.data)->user : &model_.devicePins[request.p2];
    userVerified =
        request.p2 == kAppPin ? &SessionOf(*model_.AppById(request.data)).user : &deviceVerified_[request.p2];
    if (admin->locked()) return Sw(sw::kPinLocked);
    PinEntry entry;
    if (!TypedNewPin(request, &entry, &answer)) return answer;
    // A wrong administrator PIN costs the administrator's tries, not those of the PIN being
    // unblocked.
    if (!admin->Matches(entry.pin)) return WrongPin(*admin);
    admin->retriesLeft = admin->maxRetries;
    SetChosenPin(*user, entry.newPin);
    *userVerified = false;
    return Saved();
}

FamilyAnswer GmToken::ClearSecureState(const FamilyRequest& request) {
    if (request.data.size() != 2) return Sw(sw::kInDataLen);
    FamilyAnswer answer;
    AppObject* app = OpenApp(request.data, &answer);
    if (!app) return answer;
    // Both PINs of the application count as unverified again, while the application stays open.
    SessionOf(*app).user = SessionOf(*app).admin = false;
    return Sw(sw::kOk);
}

std::shared_ptr<GmToken> InstallGm(VirtualToken& token, GmOptions options) {
    auto gm = std::make_shared<GmToken>(token, std::move(options));
    std::weak_ptr<GmToken> weak = gm;
    // The command family holds a strong reference to the model, which keeps it alive as long as
    // the token keeps the handler.
    token.RegisterFamily(link::kMtypeApplication, 0x80,
                         [gm](const FamilyRequest& request, TokenContext&) { return gm->Handle(request); });
    // The power-off and prompt-dropped callbacks hold weak references and do nothing once the
    // model has been destroyed.
    token.OnPowerOff([weak] {
        if (auto live = weak.lock()) live->PowerOff();
    });
    token.OnPromptDropped([weak](uint64_t prompt) {
        if (auto live = weak.lock()) live->PromptDropped(prompt);
    });
    return gm;
}

}  // namespace nqx::vtoken::gm
