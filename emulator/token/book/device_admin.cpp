// The token's administration: the data the cloud service issues for it (activation, user key,
// clock reset, factory reset), the reset code it shows when its clock is lost, and the firmware
// upgrade, after which the token restarts.
#include <algorithm>
#include <utility>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "password_book.h"

namespace nqx::vtoken::book {
namespace {

// The key and layout version under which SaveAdmin writes and LoadAdmin reads the administration
// record.
constexpr char kAdminKey[] = "book/admin";
constexpr uint8_t kAdminVersion = 1;

FamilyAnswer Status(uint32_t status, std::vector<uint8_t> data = {}) {
    return FamilyAnswer::FromStatus(status, std::move(data));
}

void Wipe(std::vector<uint8_t>& bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    bytes.clear();
}

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

// The public accessors take mutex_ for their read.
std::string PasswordBook::ResetCodeOnScreen() {
    std::lock_guard lock(mutex_);
    return ResetCodeLocked();
}

std::u16string PasswordBook::Firmware() const {
    std::lock_guard lock(mutex_);
    return firmware_;
}

std::optional<std::vector<uint8_t>> PasswordBook::UserKey() const {
    std::lock_guard lock(mutex_);
    if (!flags_.userKey) return std::nullopt;
    return userKey_;
}

bool PasswordBook::TakeRestartRequest() {
    std::lock_guard lock(mutex_);
    // Returns a pending restart request and clears it, so a restart requested by a firmware
    // upgrade is reported once.
    return std::exchange(restartRequested_, false);
}

// One code until a clock reset has used it; digits drawn without bias.
const std::string& PasswordBook::ResetCodeLocked() {
    // A full-length code stays until a clock reset clears it, so repeated reads show the same
    // digits.
    if (resetCode_.size() == proto::kResetCodeDigits) return resetCode_;
    resetCode_.clear();
    while (resetCode_.size() < proto::kResetCodeDigits) {
        uint8_t b = 0;
        random_(&b, 1);
        // Bytes 250 to 255 are drawn again, so each digit comes from exactly 25 of the 250
        // accepted values: 137 gives '7', 252 is redrawn.
        if (b < 250) resetCode_.push_back(char('0' + b % 10));
    }
    // Saved so the same code survives a restart.
    SaveAdmin();
    return resetCode_;
}

FamilyAnswer PasswordBook::ResetCode(const FamilyRequest& r) {
    if (!r.data.empty() || r.p1 != 0) return Status(proto::kBadRequest);
    // A locked token, or one whose power-on password was not entered, keeps the code on its
    // screen: the user reads it there and types it.
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    const std::string& code = ResetCodeLocked();
    return Status(proto::kOk, std::vector<uint8_t>(code.begin(), code.end()));
}

FamilyAnswer PasswordBook::TokenDataCommand(const FamilyRequest& r) {
    if (r.p1 != 0 || r.data.empty() || r.data.size() > proto::kMaxTokenData)
        return Status(proto::kBadRequest);
    // The data must open under the issuer key for this token's serial; anything else gives
    // kBadTokenData.
    std::optional<TokenData> data = OpenTokenData(options_.issuerKey, serial_, r.data);
    if (!data) return Status(proto::kBadTokenData);
    ByteReader body(data->body);
    uint32_t clock = 0;
    switch (data->kind) {
        case TokenDataKind::kActivation:
            // An activation marks the token activated with its clock set, and the body's value
            // becomes the clock base.
            body.ReadU32Le(&clock);
            flags_.activated = true;
            flags_.clockSet = true;
            clockBase_ = clock;
            Save();
            return Status(proto::kOk);
        case TokenDataKind::kUserKey:
            // A user key is taken only after activation; a refused key's bytes are zeroed.
            if (!flags_.activated) {
                Wipe(data->body);
                return Status(proto::kNotActivated);
            }
            // The old key is zeroed before replacement. Both records are saved because the flag
            // and the key are stored apart.
            Wipe(userKey_);
            userKey_ = std::move(data->body);
            flags_.userKey = true;
            Save();
            SaveAdmin();
            return Status(proto::kOk);
        case TokenDataKind::kClockReset: {
            std::span<const uint8_t> code;
            body.ReadBytes(proto::kResetCodeDigits, &code);
            body.ReadU32Le(&clock);
            // Only the code the token shows now: an old reset cannot be played again.
            if (resetCode_.empty() || !std::equal(code.begin(), code.end(), resetCode_.begin())) {
                return Status(proto::kWrongResetCode);
            }
            // Clearing the code makes ResetCodeLocked draw a new one next time.
            resetCode_.clear();
            flags_.clockSet = true;
            clockBase_ = clock;
            Save();
            SaveAdmin();
            return Status(proto::kOk);
        }
        case TokenDataKind::kFactoryReset:
            // Wipes everything the user keeps: only a press of the token's own key allows it.
            return BeginConfirmation([this] {
                FactoryResetLocked();
                return proto::kOk;
            });
    }
    return Status(proto::kBadTokenData);
}

void PasswordBook::FactoryResetLocked() {
    // Passwords are zeroed before their items are dropped, and both records are saved.
    for (Item& item : items_) std::fill(item.password.begin(), item.password.end(), '\0');
    items_.clear();
    categories_.clear();
    notes_.clear();
    itemKey_.reset();
    backupKey_.reset();
    pinDigest_.clear();
    pinSalt_.clear();
    pinTriesLeft_ = options_.pinTries;
    pinEntered_ = false;
    Wipe(userKey_);
    flags_.userKey = false;
    Save();
    SaveAdmin();
}

FamilyAnswer PasswordBook::FirmwareDownload(const FamilyRequest& r) {
    ByteReader req(r.data);
    uint32_t value = 0;
    switch (r.p1) {
        case proto::kFirmwareBegin: {
            if (!req.ReadU32Le(&value) || !req.empty()) return Status(proto::kBadRequest);
            // A start is refused for a size out of range, a token locked by failed tries, or while
            // another confirmation is pending.
            if (value < proto::kMinFirmwareImage || value > proto::kMaxFirmwareImage) {
                return Status(proto::kBadFirmware);
            }
            if (pinTriesLeft_ == 0) return Status(proto::kLocked);
            if (pending_) return Status(proto::kBusy);
            // Pieces are refused until the user confirms the upgrade.
            firmwareAuthorised_ = false;
            firmwareImage_.clear();
            firmwareSize_ = value;
            return BeginConfirmation([this] {
                firmwareAuthorised_ = true;
                firmwareImage_.reserve(firmwareSize_);
                return proto::kOk;
            });
        }
        case proto::kFirmwarePiece:
            if (!firmwareAuthorised_) return Status(proto::kBadRequest);
            // The offset must equal the bytes collected so far, and the total may not pass the
            // declared size.
            if (!req.ReadU32Le(&value) || value != firmwareImage_.size() ||
                firmwareImage_.size() + req.remaining() > firmwareSize_) {
                DropFirmwareTransfer();  // a broken transfer starts over, authorisation included
                return Status(proto::kBadRequest);
            }
            firmwareImage_.insert(firmwareImage_.end(), req.data(), req.data() + req.remaining());
            return Status(proto::kOk);
        case proto::kFirmwareFinish: {
            const bool complete =
                r.data.empty() && firmwareAuthorised_ && firmwareImage_.size() == firmwareSize_;
            // The image is moved out and the transfer dropped before any check, so every finish
            // ends the transfer, complete or not.
            const std::vector<uint8_t> bytes = std::move(firmwareImage_);
            DropFirmwareTransfer();
            if (!complete) return Status(proto::kBadRequest);
            FirmwareImage image;
            // Generation 2 for models starting with 'Q', else 1, matched against the image.
            const uint8_t generation = !model_.empty() && model_[0] == u'Q' ? 2 : 1;
            switch (CheckFirmwareImage(options_.firmwareKey, generation, bytes, &image)) {
                case FirmwareCheck::kOk:
                    break;
                case FirmwareCheck::kWrongGeneration:
                    return Status(proto::kFirmwareWrongModel);
                default:
                    return Status(proto::kBadFirmware);
            }
            // The image's version becomes the reported firmware, is saved, and the restart flag
            // waits for TakeRestartRequest.
            firmware_ = Widen(image.version);
            SaveAdmin();
            restartRequested_ = true;
            return Status(proto::kOk);
        }
        default:
            return Status(proto::kBadRequest);
    }
}

void PasswordBook::DropFirmwareTransfer() {
    firmwareAuthorised_ = false;
    firmwareImage_.clear();
    firmwareSize_ = 0;
}

void PasswordBook::SaveAdmin() {
    ByteWriter w;
    w.WriteU8(kAdminVersion);
    proto::WriteText(w, firmware_);
    w.WriteU8(uint8_t(resetCode_.size()));
    w.WriteBytes(resetCode_.data(), resetCode_.size());
    w.WriteU16Le(uint16_t(userKey_.size()));
    w.WriteBytes(userKey_.data(), userKey_.size());
    std::vector<uint8_t> bytes = w.Take();
    state_.Put(kAdminKey, bytes);
    Wipe(bytes);
}

void PasswordBook::LoadAdmin() {
    // Set first so that every early return leaves the delivered firmware; an empty stored string
    // also falls back to it.
    firmware_ = options_.firmware;
    const auto bytes = state_.Get(kAdminKey);
    if (!bytes) return;
    ByteReader r(*bytes);
    uint8_t version = 0;
    std::u16string firmware;
    ByteReader code, key;
    uint16_t keyLength = 0;
    if (!r.ReadU8(&version) || version != kAdminVersion || !proto::ReadText(r, 32, &firmware) ||
        !r.ReadU8Prefixed(&code) || code.remaining() > proto::kResetCodeDigits || !r.ReadU16Le(&keyLength) ||
        keyLength > kMaxUserKey || !r.ReadSub(keyLength, &key) || !r.empty()) {
        return;  // a record this version cannot read: as delivered
    }
    firmware_ = firmware.empty() ? options_.firmware : firmware;
    resetCode_.assign(code.data(), code.data() + code.remaining());
    userKey_.assign(key.data(), key.data() + key.remaining());
}

}  // namespace nqx::vtoken::book
