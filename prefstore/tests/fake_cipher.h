// A stand-in for the token's item encryption in tests of the store's own logic: reversible,
// deterministic, never the clear text, and able to fail on demand.
#pragma once

#include <string>

#include "item_cipher.h"
#include "text/hex.h"

namespace nqx::test {

class FakeCipher : public prefstore::ItemCipher {
public:
    std::optional<std::string> Encrypt(std::string_view plain) override {
        ++encryptions;
        if (encryptionsLeft == 0) return std::nullopt;
        if (encryptionsLeft > 0) --encryptionsLeft;
        std::string stored = "E";
        stored += text::ToHex({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()},
                              text::HexCase::kLower);
        return stored;
    }
    std::optional<std::string> Decrypt(std::string_view stored) override {
        ++decryptions;
        if (failDecrypt || stored.empty() || stored[0] != 'E' || stored.size() % 2 == 0) return std::nullopt;
        const auto bytes = text::FromHex(stored.substr(1));
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    int encryptionsLeft = -1;  // below 0: no limit
    bool failDecrypt = false;
    int encryptions = 0;
    int decryptions = 0;
};

}  // namespace nqx::test
