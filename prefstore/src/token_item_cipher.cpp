// Item encryption through NQLComm. Each call has its own output buffer: a result never changes
// under a caller because another call came in between.
#include <windows.h>

#include <array>

#include "NQLComm.h"
#include "prefstore/item_encryption.h"
#include "token_item_cipher.h"

namespace {

constexpr uint32_t kOutputCapacity = 512;
// Far more than any text whose result fits the output; keeps the length a 32-bit value.
constexpr size_t kLongestInput = 4096;

using ItemCall = TOKEN_STATUS (*)(void*, const char*, uint32_t, char*, uint32_t*, int32_t, int32_t, int32_t,
                                  int32_t);

std::optional<std::string> CallItemCipher(ItemCall call, void* device, std::string_view input) {
    if (input.size() > kLongestInput) return std::nullopt;
    std::array<char, kOutputCapacity + 1> output{};  // room for the NUL after the text
    uint32_t length = kOutputCapacity;
    TOKEN_STATUS status = call(device, input.data(), static_cast<uint32_t>(input.size()), output.data(),
                               &length, 1, 63, 1025, 1);
    std::optional<std::string> result;
    // The text is stored as an attribute value, so a NUL inside it would cut it short.
    if (status == TOKEN_STATUS_OK && length <= kOutputCapacity) {
        std::string text(output.data(), length);
        if (text.find('\0') == std::string::npos) result = std::move(text);
    }
    ::SecureZeroMemory(output.data(), output.size());
    return result;
}

}  // namespace

namespace nqx::prefstore {

std::optional<std::string> EncryptValue(void* device, std::string_view text) {
    return CallItemCipher(encrypt_ITEM_MEK, device, text);
}

std::optional<std::string> DecryptValue(void* device, std::string_view stored) {
    return CallItemCipher(decrypt_ITEM_MEK, device, stored);
}

std::optional<std::string> TokenItemCipher::Encrypt(std::string_view plain) {
    return EncryptValue(device_, plain);
}

std::optional<std::string> TokenItemCipher::Decrypt(std::string_view stored) {
    return DecryptValue(device_, stored);
}

}  // namespace nqx::prefstore
