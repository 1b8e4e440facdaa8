// The power-on password (set, change, login, retries and lock) and the key press on the token that
// confirms every change: the pending operation, input typed on the PC, the response and its end.
#include "book_internal.h"

namespace nqx::vtoken::book {

using namespace detail;
using proto::Refusal;

// Keys HMAC-SM3 with the current pinSalt_ over the pin bytes and returns the raw MAC bytes in a
// string. Callers must set the salt before calling, as StartPin's apply does.
std::string PasswordBook::PinDigest(const std::string& pin) const {
    const auto mac = HmacSm3({reinterpret_cast<const uint8_t*>(pinSalt_.data()), pinSalt_.size()},
                             {reinterpret_cast<const uint8_t*>(pin.data()), pin.size()});
    return std::string(mac.begin(), mac.end());
}

// Takes no lock itself; EnterOnToken calls it under mutex_. Each mismatch costs one try. For
// example, with pinTries 3, three wrong pins leave 2, 1 and then 0, and a fourth call returns
// kLocked without touching the counter.
uint32_t PasswordBook::CheckPin(const std::string& pin) {
    // Checked first so the unsigned counter is never decremented below zero.
    if (pinTriesLeft_ == 0) return proto::kLocked;
    const std::string digest = PinDigest(pin);
    // The loop never stops at the first mismatch: it ORs the differences of every compared byte. A
    // length mismatch alone already makes diff 1.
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

// Setting an empty pin clears both salt and digest, and the rest of the code reads an empty
// pinDigest_ as "no password": Login then succeeds without a check, and EnterOnToken answers
// kBadRequest. Either way the session is logged out and the tries are refilled.
void PasswordBook::SetPowerOnPassword(const std::string& pin) {
    std::lock_guard lock(mutex_);
    pinEntered_ = false;
    pinTriesLeft_ = options_.pinTries;
    if (pin.empty()) {
        pinSalt_.clear();
        pinDigest_.clear();
    } else {
        // A fresh 16-byte salt is drawn for every new password. It has to be stored before
        // PinDigest, which reads pinSalt_.
        pinSalt_.assign(16, '\0');
        random_(reinterpret_cast<uint8_t*>(pinSalt_.data()), pinSalt_.size());
        pinDigest_ = PinDigest(pin);
    }
    Save();
}

uint32_t PasswordBook::EnterOnToken(const std::string& pin) {
    std::lock_guard lock(mutex_);
    if (pinDigest_.empty()) return proto::kBadRequest;
    return CheckPin(pin);
}

// With zero tries left, CheckPin, Login, StartPin and AccessStatus all answer kLocked.
void PasswordBook::Lock() {
    std::lock_guard lock(mutex_);
    pinTriesLeft_ = 0;
    pinEntered_ = false;
    Save();
}

// If no data is given or no password is set, the answer is kOk without any check. The pin is
// copied into a string so it can be wiped after checking.
FamilyAnswer PasswordBook::Login(const FamilyRequest& r) {
    if (pinTriesLeft_ == 0) return Status(proto::kLocked);
    if (r.data.empty() || pinDigest_.empty()) return Status(proto::kOk);
    std::string pin(r.data.begin(), r.data.end());
    const uint32_t status = CheckPin(pin);
    Wipe(pin);
    return Status(status);
}

// p1 chooses between setting a new password and checking the current one. The request carries no
// data because the password comes later through Input. Both lambdas hold the shared TypedSecret,
// so the typed pointer stays valid as long as either lambda lives.
FamilyAnswer PasswordBook::StartPin(const FamilyRequest& r) {
    if (!r.data.empty() || r.p1 > proto::kPinCurrent) return Status(proto::kBadRequest);
    if (pinTriesLeft_ == 0) return Status(proto::kLocked);
    if (pending_) return Status(proto::kBusy);
    auto secret = std::make_shared<TypedSecret>();
    std::string* typed = &secret->value;
    Pending p;
    p.awaitsInput = true;
    if (r.p1 == proto::kPinNew) {
        // Replacing an existing password requires a login in this session.
        if (!pinDigest_.empty() && !pinEntered_) return Status(proto::kLoginRequired);
        p.takeInput = [this, secret, typed](std::vector<uint8_t>& bytes) {
            const uint32_t check = CheckTypedPassword(bytes, options_.pinMinLength, options_.pinMaxLength);
            if (check == proto::kOk) typed->assign(bytes.begin(), bytes.end());
            return check;
        };
        // Runs only after the key press is confirmed in Response. It draws a new salt and digest,
        // wipes the typed text, and leaves the session logged in with full tries.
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
        // The typed password is only checked after the key press, so an entry that is cancelled or
        // times out costs no try.
        p.apply = [this, secret, typed] {
            const uint32_t status = CheckPin(*typed);
            Wipe(*typed);
            return status;
        };
    }
    StartWait(std::move(p));
    return Status(proto::kWaitingForKey);
}

// The copied bytes are zeroed by ScopeExit on every return path.
FamilyAnswer PasswordBook::Input(const FamilyRequest& r) {
    std::vector<uint8_t> bytes(r.data.begin(), r.data.end());
    ScopeExit wipe([&] { std::fill(bytes.begin(), bytes.end(), uint8_t(0)); });
    if (pending_ && pending_->awaitsInput) {
        // Too late: the entry ends as a poll would have found it.
        if (EntryTimedOutLocked()) return Response({});
        const uint32_t status = pending_->takeInput(bytes);
        // The entry goes on. If a deadline is set, it is moved to now plus keyTimeout.
        if (status == kMoreInput) {
            if (pending_->inputUntil) pending_->inputUntil = KeyPressWait::Clock::now() + options_.keyTimeout;
            return Status(proto::kOk);
        }
        if (status != proto::kOk) return Status(status);
        // Input is complete: from here Response polls the key press.
        pending_->awaitsInput = false;
        keyPress_.Begin(options_.keyTimeout);
        return Status(proto::kWaitingForKey);
    }
    // Paging the entry shown on the token's screen.
    if (shown_ && bytes.size() == 1 && (bytes[0] == 0x18 || bytes[0] == 0x19)) return Status(proto::kOk);
    return Status(proto::kNoWait);
}

// The optional body is exactly one 4-byte little-endian operation id; any other length gets
// kBadRequest.
FamilyAnswer PasswordBook::Response(const FamilyRequest& r) {
    std::optional<uint32_t> op;
    if (!r.data.empty()) {
        ByteReader req(r.data);
        uint32_t id = 0;
        if (!req.ReadU32Le(&id) || !req.empty()) return Status(proto::kBadRequest);
        op = id;
    }
    // Once an operation has ended, a repeated poll with no id, or with the id of that operation,
    // gets the same final status again.
    if (!pending_ || (op && *op != pendingOp_)) {
        if (lastFinal_ && (!op || *op == lastFinalOp_)) return Status(*lastFinal_);
        return Status(proto::kNoWait);
    }
    const bool entryTimedOut = EntryTimedOutLocked();
    if (pending_->awaitsInput && !entryTimedOut) return Status(proto::kWaitingForKey);
    uint32_t status = proto::kNoWait;
    // An expired input deadline ends the operation as a key timeout.
    switch (entryTimedOut ? KeyWaitState::kTimedOut : keyPress_.Poll()) {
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
        // kIdle leaves status at kNoWait, which is not recorded below.
        case KeyWaitState::kIdle:
            break;
    }
    // Every outcome except kWaiting clears the operation; kWaiting returned earlier and keeps it.
    pending_.reset();
    keyPress_.Reset();
    if (status != proto::kNoWait) {
        lastFinal_ = status;
        lastFinalOp_ = pendingOp_;
    }
    return Status(status);
}

// Drops any pending operation without applying it, and forgets the replayable result and the shown
// entry.
FamilyAnswer PasswordBook::ExitExclusive() {
    pending_.reset();
    lastFinal_.reset();
    shown_.reset();
    keyPress_.Reset();
    return Status(proto::kOk);
}

// False when no input deadline is set.
bool PasswordBook::EntryTimedOutLocked() const {
    return pending_ && pending_->awaitsInput && pending_->inputUntil &&
           KeyPressWait::Clock::now() >= *pending_->inputUntil;
}

// The previous final result is cleared so it cannot be replayed for the new operation. Ids skip 0
// on wrap: if nextOp_ is 0xFFFFFFFF, the operation gets that id and nextOp_ becomes 1.
void PasswordBook::StartWait(Pending p) {
    lastFinal_.reset();
    backupKeyShown_ = false;  // the screen now shows what the wait is for
    pending_ = std::move(p);
    pendingOp_ = nextOp_++;
    if (nextOp_ == 0) nextOp_ = 1;
}

// There is no input stage here; the key wait starts at once.
FamilyAnswer PasswordBook::BeginConfirmation(std::function<uint32_t()> apply) {
    if (pending_) return Status(proto::kBusy);
    StartWait(Pending{std::move(apply), false, nullptr});
    keyPress_.Begin(options_.keyTimeout);
    return Status(proto::kWaitingForKey);
}

// When SecondGenerationLocked() is false, the change waits for a key press. Otherwise it is
// applied at once, unless another operation is pending.
FamilyAnswer PasswordBook::ApplyChange(std::function<uint32_t()> apply) {
    if (!SecondGenerationLocked()) return BeginConfirmation(std::move(apply));
    if (pending_) return Status(proto::kBusy);
    return Status(apply());
}

// Locked outranks login-required.
uint32_t PasswordBook::AccessStatus() const {
    if (pinTriesLeft_ == 0) return proto::kLocked;
    if (!pinDigest_.empty() && !pinEntered_) return proto::kLoginRequired;
    return proto::kOk;
}

// Passes whether the model name begins with 'Q'.
uint32_t PasswordBook::Refuse(Refusal r) const {
    return proto::RefusalStatus(r, !model_.empty() && model_[0] == u'Q');
}

}  // namespace nqx::vtoken::book
