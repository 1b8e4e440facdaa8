/*
 * Decodes the binding token's stored hexadecimal text into its bytes, marking it usable only on
 * success.
 */
#include "bind_token.h"

#include "NQLComm.h"

bool BindToken::LoadHex(const char* text, size_t length) {
    usable_ = false;
    if (!text || length < 80 || length > 82) return false;
    uint32_t decoded = static_cast<uint32_t>(bytes_.size());
    usable_ = local_hexString_bin(text, bytes_.data(), &decoded) == TOKEN_STATUS_OK;
    return usable_;
}
