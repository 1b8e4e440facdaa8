// The account store's encryption in the product: NQLComm's item encryption with the open token.
#pragma once

#include "item_cipher.h"

namespace nqx::prefstore {

class TokenItemCipher : public ItemCipher {
public:
    explicit TokenItemCipher(void* device) : device_(device) {}
    std::optional<std::string> Encrypt(std::string_view plain) override;
    std::optional<std::string> Decrypt(std::string_view stored) override;

private:
    void* device_;
};

}  // namespace nqx::prefstore
