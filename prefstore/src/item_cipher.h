// The encryption that protects every value of the account store. In the product it is NQLComm's
// item encryption with the open token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::prefstore {

class ItemCipher {
public:
    virtual ~ItemCipher() = default;
    // The stored form of `plain`: text without NUL bytes, the same for the same text and token.
    // nullopt when the token refuses.
    virtual std::optional<std::string> Encrypt(std::string_view plain) = 0;
    // The plain text of a stored value; nullopt when it does not decrypt.
    virtual std::optional<std::string> Decrypt(std::string_view stored) = 0;
};

}  // namespace nqx::prefstore
