/*
 * Reads the provider's settings from one HKLM registry key, taking only values of the expected
 * type and, for the device key and PINs, of the expected size and form.
 */
#include "provider_settings.h"

#include <windows.h>

#include <openssl/crypto.h>

namespace nqx::csp {

namespace {

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Norqal\\VxImpl";

bool ReadValue(const wchar_t* name, DWORD wantedType, void* data, DWORD* size) {
    DWORD type = 0;
    // RegGetValueW rejects other types through these flags; the type is checked again after the
    // read.
    const DWORD rflags = wantedType == REG_SZ ? RRF_RT_REG_SZ : RRF_RT_REG_BINARY;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSettingsKey, name, rflags, &type, data, size) != ERROR_SUCCESS)
        return false;
    return type == wantedType;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> ReadDeviceAuthKey() {
    std::array<uint8_t, 16> key{};
    DWORD size = DWORD(key.size());
    // On success, size holds the bytes read, so a value of any length other than 16 is refused and
    // the buffer is wiped.
    if (!ReadValue(L"DevAuthKey", REG_BINARY, key.data(), &size) || size != key.size()) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> ReadApplicationPin(const wchar_t* valueName) {
    // The buffer holds at most 15 characters and the terminator; a longer value fails the read.
    wchar_t text[16] = {};
    DWORD size = sizeof text;
    if (!ReadValue(valueName, REG_SZ, text, &size)) return std::nullopt;
    std::string pin;
    for (const wchar_t* p = text; *p; ++p) {
        // Any character that is not an ASCII digit rejects the whole value.
        if (*p < L'0' || *p > L'9') return std::nullopt;
        pin.push_back(char(*p));
    }
    OPENSSL_cleanse(text, sizeof text);
    if (pin.size() != 8) return std::nullopt;
    return pin;
}

}  // namespace nqx::csp
