// The token as a device: its information and parameters, the data the cloud service issues for
// it (activation, user key, clock reset, factory reset), the reset code it shows when its clock is
// lost, and the firmware upgrade, after which the token restarts.
#include "book_internal.h"
#include <utility>

namespace nqx::vtoken::book {

using namespace detail;
using proto::Refusal;

// Answers the password book's device commands: reading serial, status and information, setting
// parameters, issuing the reset code, taking the cloud service's token data, and receiving a
// firmware image in pieces. Handle calls the command methods with mutex_ already held, while the
// on-screen and query methods take the lock themselves. The token clock is a base value plus the
// seconds elapsed since an anchor, so setting it through parameters, activation or a clock reset
// only rewrites those two fields. Book changes go through Save, and activation, user key, reset
// code and firmware go through SaveAdmin. A firmware upgrade runs as begin, a key-press
// confirmation, ordered pieces, then finish, which sets restartRequested_ for TakeRestartRequest
// to hand over.
proto::StatusWords PasswordBook::Words() const {
    proto::StatusWords s;
    s.status1 = proto::kStatus1Ready | (flags_.activated ? proto::kStatus1Activated : 0) |
                (flags_.userKey ? proto::kStatus1UserKey : 0) |
                (flags_.clockSet ? proto::kStatus1ClockSet : 0);
    s.status2 = (pinTriesLeft_ == 0 ? proto::kStatus2Locked : 0) |
                // Without a power-on password there is nothing to enter: the book is open, and a
                // client waiting for the password to be entered must not wait for ever.
                (pinEntered_ || pinDigest_.empty() ? proto::kStatus2PinEntered : 0) |
                (pinDigest_.empty() ? 0 : proto::kStatus2PinSet);
    return s;
}

uint32_t PasswordBook::TokenClock() const {
    // Unsigned arithmetic keeps the elapsed time right even when the 32-bit value wraps. With
    // clockBase_ 1000, clockAnchor_ 500 and Now() at 530, the token reads 1030.
    return clockBase_ + (uint32_t(Now()) - clockAnchor_);
}

// Records that the token read tokenTime at this moment; TokenClock counts on from here.
void PasswordBook::SetClockLocked(uint32_t tokenTime) {
    clockBase_ = tokenTime;
    clockAnchor_ = uint32_t(Now());
}

FamilyAnswer PasswordBook::ReadInfo(const FamilyRequest& r) {
    // No read takes data. p1 picks what is read, and any other value answers kBadRequest.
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
            // The status words are computed once, so the three fields in the answer agree with
            // each other.
            const proto::StatusWords s = Words();
            info.status1 = s.status1;
            info.status2 = s.status2;
            info.status3 = s.status3;
            info.screenOffSeconds = screenOffSeconds_;
            info.powerOffSeconds = powerOffSeconds_;
            // This is the clock as the token counts it, not the PC's.
            info.deviceTime = TokenClock();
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
    // A name that is present but empty is refused. A request that does not decode is refused
    // before the access check, even on a locked token.
    if (!proto::DecodeParams(r.data, &req) || (req.name && req.name->empty()))
        return Status(proto::kBadRequest);
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    // A zero value leaves the setting unchanged, so a time of 0 cannot be set through this
    // command.
    if (req.screenOffSeconds) screenOffSeconds_ = req.screenOffSeconds;
    if (req.powerOffSeconds) powerOffSeconds_ = req.powerOffSeconds;
    // Setting the time also marks the clock as set, which status1 then reports.
    if (req.deviceTime) {
        SetClockLocked(req.deviceTime);
        flags_.clockSet = true;
    }
    if (req.name) name_ = *req.name;
    Save();
    return Status(proto::kOk);
}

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
    // The request is reported once: exchange clears it, so later calls answer false until another
    // firmware is installed.
    return std::exchange(restartRequested_, false);
}

// Digits drawn without bias.
std::string PasswordBook::Digits(size_t n) {
    std::string out;
    while (out.size() < n) {
        uint8_t b = 0;
        random_(&b, 1);
        // 250 is the largest multiple of 10 below 256, so bytes 250 to 255 are thrown away and
        // drawn again; keeping them would make digits 0 to 5 slightly more likely.
        if (b < 250) out.push_back(char('0' + b % 10));
    }
    return out;
}

// One code until a clock reset has used it.
const std::string& PasswordBook::ResetCodeLocked() {
    // A code already at full length is returned unchanged, so the screen and the ResetCode command
    // show the same digits until a clock reset clears it.
    if (resetCode_.size() == proto::kResetCodeDigits) return resetCode_;
    resetCode_ = Digits(proto::kResetCodeDigits);
    // The code is saved at once so it survives a power cycle, which reloads the admin record.
    SaveAdmin();
    return resetCode_;
}

std::string PasswordBook::UnlockChallengeOnScreen() {
    std::lock_guard lock(mutex_);
    // Only a locked token shows a challenge, and it shows the same digits until an emergency code
    // uses them up.
    if (pinTriesLeft_ != 0) return {};
    if (unlockChallenge_.empty()) unlockChallenge_ = Digits(kChallengeDigits);
    return unlockChallenge_;
}

uint32_t PasswordBook::EnterEmergencyCode(std::string_view code) {
    std::lock_guard lock(mutex_);
    if (pinTriesLeft_ != 0 || unlockChallenge_.empty()) return proto::kBadRequest;
    const std::string expected = UnlockCode(options_.issuerKey, serial_, unlockChallenge_);
    // The challenge is cleared before comparing, so each challenge answers exactly one attempt,
    // right or wrong.
    unlockChallenge_.clear();
    // A length mismatch counts as a difference from the start. Every byte of the common length is
    // then compared with no early exit, so the time taken does not reveal where the first wrong
    // digit is.
    uint8_t diff = code.size() != expected.size();
    for (size_t i = 0; i < std::min(code.size(), expected.size()); ++i)
        diff |= uint8_t(code[i] ^ expected[i]);
    if (diff != 0) return proto::kLocked;
    // The right code erases the power-on password's digest and salt, refills the tries and drops
    // the entered state; Save commits all of it.
    Wipe(pinDigest_);
    Wipe(pinSalt_);
    pinEntered_ = false;
    pinTriesLeft_ = options_.pinTries;
    Save();
    return proto::kOk;
}

FamilyAnswer PasswordBook::ResetCode(const FamilyRequest& r) {
    // The command takes neither data nor a p1.
    if (!r.data.empty() || r.p1 != 0) return Status(proto::kBadRequest);
    // A locked token, or one whose power-on password was not entered, keeps the code on its
    // screen: the user reads it there and types it.
    if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
    const std::string& code = ResetCodeLocked();
    return Status(proto::kOk, std::vector<uint8_t>(code.begin(), code.end()));
}

FamilyAnswer PasswordBook::TokenDataCommand(const FamilyRequest& r) {
    // p1 must be 0, and the data must be between 1 byte and kMaxTokenData bytes.
    if (r.p1 != 0 || r.data.empty() || r.data.size() > proto::kMaxTokenData)
        return Status(proto::kBadRequest);
    // OpenTokenData checks the data against the issuer key and this token's serial; anything it
    // rejects answers kBadTokenData.
    std::optional<TokenData> data = OpenTokenData(options_.issuerKey, serial_, r.data);
    if (!data) return Status(proto::kBadTokenData);
    ByteReader body(data->body);
    uint32_t clock = 0;
    switch (data->kind) {
        case TokenDataKind::kActivation:
            body.ReadU32Le(&clock);
            // Activation also sets the clock from the time the service issued.
            flags_.activated = true;
            flags_.clockSet = true;
            SetClockLocked(clock);
            Save();
            return Status(proto::kOk);
        case TokenDataKind::kUserKey:
            if (!flags_.activated) {
                // The received key is erased before refusing, so it does not stay in memory.
                Wipe(data->body);
                return Status(proto::kNotActivated);
            }
            // The old key is erased before the new one replaces it. Both records are saved because
            // the user key is kept in the admin record.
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
            // Clearing the used code makes ResetCodeLocked draw a new one the next time it is
            // asked.
            resetCode_.clear();
            flags_.clockSet = true;
            SetClockLocked(clock);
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
    // Reached for a kind that none of the cases names.
    return Status(proto::kBadTokenData);
}

FamilyAnswer PasswordBook::FirmwareDownload(const FamilyRequest& r) {
    ByteReader req(r.data);
    uint32_t value = 0;
    switch (r.p1) {
        case proto::kFirmwareBegin: {
            // Begin carries exactly one u32, the total image size.
            if (!req.ReadU32Le(&value) || !req.empty()) return Status(proto::kBadRequest);
            if (value < proto::kMinFirmwareImage || value > proto::kMaxFirmwareImage) {
                return Status(proto::kBadFirmware);
            }
            // A locked token takes no firmware, and a wait already under way makes the new request
            // answer kBusy.
            if (pinTriesLeft_ == 0) return Status(proto::kLocked);
            if (pending_) return Status(proto::kBusy);
            // Any earlier transfer is dropped. Pieces stay refused until the user confirms and the
            // callback sets firmwareAuthorised_.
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
            // Each piece starts with its offset, which must equal the number of bytes received so
            // far. After 200 bytes the next piece must say 200, so pieces arrive in order, with no
            // gaps or repeats, and never past the announced size.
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
            // The image is moved out and the transfer state dropped before any check. Whatever the
            // result, a second finish then fails and a new begin is needed.
            const std::vector<uint8_t> bytes = std::move(firmwareImage_);
            DropFirmwareTransfer();
            if (!complete) return Status(proto::kBadRequest);
            proto::FirmwareImage image;
            // The expected generation comes from the model name, so an image built for the other
            // hardware answers kFirmwareWrongModel.
            const uint8_t generation = proto::GenerationOfModel(std::u16string_view(model_));
            switch (proto::CheckFirmwareImage(options_.firmwareKey, generation, bytes, &image)) {
                case proto::FirmwareCheck::kOk:
                    break;
                case proto::FirmwareCheck::kWrongGeneration:
                    return Status(proto::kFirmwareWrongModel);
                default:
                    return Status(proto::kBadFirmware);
            }
            // The version from the checked image becomes the reported firmware. restartRequested_
            // lets the installed handler restart the token once this answer is read.
            firmware_ = Widen(image.version);
            SaveAdmin();
            restartRequested_ = true;
            return Status(proto::kOk);
        }
        default:
            return Status(proto::kBadRequest);
    }
}

// All three fields are reset together, so no piece is accepted until a new begin is confirmed.
void PasswordBook::DropFirmwareTransfer() {
    firmwareAuthorised_ = false;
    firmwareImage_.clear();
    firmwareSize_ = 0;
}

}  // namespace nqx::vtoken::book
