// The backup key on the token's screen: shown for the user to write down, and typed back on the
// PC for another token's backup, with the symbols of the PC's keys in an order only the screen shows.
#include <cstdio>

#include "book_internal.h"

namespace nqx::vtoken::book {

using namespace detail;

namespace {

// A new order of the sixteen symbols: symbol[digit].
std::array<uint8_t, 16> ShuffledSymbols(const PasswordBook::Random& random) {
    std::array<uint8_t, 16> symbols;
    for (uint8_t i = 0; i < 16; ++i) symbols[i] = i;
    for (size_t i = symbols.size() - 1; i > 0; --i) {
        // Bytes that would favour low indexes are drawn again.
        const unsigned limit = 256 - 256 % unsigned(i + 1);
        uint8_t b = 0;
        do random(&b, 1);
        while (b >= limit);
        std::swap(symbols[i], symbols[b % (i + 1)]);
    }
    return symbols;
}

}  // namespace

// The key typed on the PC arrives as 0x11, then eight groups of four symbols (0xA0 + the symbol);
// each symbol stands for the digit the token's screen shows beside it.
FamilyAnswer PasswordBook::BackupKey(const FamilyRequest& r) {
    if (!r.data.empty()) return Status(proto::kBadRequest);
    if (r.p1 == proto::kBackupKeyShow) {
        if (const uint32_t access = AccessStatus(); access != proto::kOk) return Status(access);
        BackupKeyLocked();
        backupKeyShown_ = true;
        return Status(proto::kOk);
    }
    if (r.p1 != proto::kBackupKeyEnter) return Status(proto::kBadRequest);
    if (pending_) return Status(proto::kBusy);
    const std::array<uint8_t, 16> symbols = ShuffledSymbols(random_);
    std::array<uint8_t, 16> digitOf{};
    for (uint8_t d = 0; d < 16; ++d) digitOf[symbols[d]] = d;
    auto digits = std::make_shared<std::array<uint8_t, 32>>();
    auto groups = std::make_shared<uint8_t>(0);
    Pending p;
    p.awaitsInput = true;
    p.keySymbols = symbols;
    p.takeInput = [digits, groups, digitOf](std::vector<uint8_t>& bytes) -> uint32_t {
        if (bytes.size() == 1 && bytes[0] == 0x11) return kMoreInput;
        if (bytes.size() != 7 || bytes[0] != 0x1B || bytes[1] != 0x4C || bytes[2] < 1 || bytes[2] > 8) {
            return proto::kBadRequest;
        }
        for (size_t i = 0; i < 4; ++i) {
            if (bytes[3 + i] < 0xA0 || bytes[3 + i] > 0xAF) return proto::kBadRequest;
            (*digits)[(bytes[2] - 1) * 4 + i] = digitOf[bytes[3 + i] - 0xA0];
        }
        *groups |= uint8_t(1u << (bytes[2] - 1));
        return *groups == 0xFF ? proto::kOk : kMoreInput;
    };
    // The token waits for the key as for any key press: nothing typed in time ends the entry.
    p.inputUntil = KeyPressWait::Clock::now() + options_.keyTimeout;
    p.apply = [this, digits] {
        std::array<uint8_t, 16> key{};
        for (size_t i = 0; i < 16; ++i) key[i] = uint8_t((*digits)[2 * i] << 4 | (*digits)[2 * i + 1]);
        digits->fill(0);
        enteredBackupKey_ = key;
        return proto::kOk;
    };
    StartWait(std::move(p));
    return Status(proto::kWaitingForKey);
}

std::array<uint8_t, 16> PasswordBook::BackupKeyOnScreen() {
    std::lock_guard lock(mutex_);
    return BackupKeyLocked();
}

std::optional<std::array<uint8_t, 16>> PasswordBook::KeySymbolsOnScreen() const {
    std::lock_guard lock(mutex_);
    if (!pending_) return std::nullopt;
    return pending_->keySymbols;
}

std::string PasswordBook::BackupKeyScreen() {
    std::lock_guard lock(mutex_);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    if (pending_ && pending_->keySymbols) {
        line = "key map";
        for (uint8_t d = 0; d < 16; ++d) {
            line += ' ';
            line += kHex[d];
            line += '=';
            line += kHex[(*pending_->keySymbols)[d]];
        }
        return line;
    }
    if (!backupKeyShown_) return "nothing";
    line = "backup key";
    const std::array<uint8_t, 16>& key = BackupKeyLocked();
    for (size_t i = 0; i < key.size(); ++i) {
        if (i % 2 == 0) line += ' ';
        line += kHex[key[i] >> 4];
        line += kHex[key[i] & 0xF];
    }
    return line;
}

}  // namespace nqx::vtoken::book
