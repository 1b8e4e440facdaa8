// A stand-in for the token's item encryption in tests of the store's own logic: reversible,
// deterministic, never the clear text, and able to fail on demand.
#pragma once

#include <string>

#include "item_cipher.h"

namespace nqx::test {

class FakeCipher : public prefstore::ItemCipher {
public:
    std::optional<std::string> Encrypt(std::string_view plain) override {
        ++encryptions;
        if (encryptionsLeft == 0) return std::nullopt;
        if (encryptionsLeft > 0) --encryptionsLeft;
        static const char kDigits[] = "0123456789abcdef";
        std::string out = "E";
        for (unsigned char c : plain) {
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        return out;
    }
    std::optional<std::string> Decrypt(std::string_view stored) override {
        ++decryptions;
        if (failDecrypt || stored.empty() || stored[0] != 'E' || stored.size() % 2 == 0) return std::nullopt;
        std::string out;
        for (size_t i = 1; i + 1 < stored.size(); i += 2) {
            out += static_cast<char>(std::stoi(std::string(stored.substr(i, 2)), nullptr, 16));
        }
        return out;
    }

    int encryptionsLeft = -1;  // below 0: no limit
    bool failDecrypt = false;
    int encryptions = 0;
    int decryptions = 0;
};

}  // namespace nqx::test
