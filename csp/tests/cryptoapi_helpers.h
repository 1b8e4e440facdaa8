// The provider as a CryptoAPI program reaches it: registered in the test prefix, acquired through
// advapi32, and small helpers for key blobs and hash values.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nqx::csp::test {

inline constexpr wchar_t kProviderName[] = L"Norqal Cryptographic Provider v1.0";

// What an installer does: the provider's entry under the CryptoAPI providers pointing at the
// VxImpl.dll in `folder`, and its settings with this device-authentication key.
void RegisterProviderAt(const std::wstring& folder, const uint8_t (&devAuthKey)[16]);

// Acquire through advapi32; 0 and the error code on failure.
HCRYPTPROV Acquire(const wchar_t* container, DWORD flags, DWORD* error = nullptr);

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list);
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1);
std::vector<uint8_t> PlainKeyBlob(ALG_ID alg, const std::vector<uint8_t>& key);
std::vector<uint8_t> ExportBlob(HCRYPTKEY key, HCRYPTKEY wrap, DWORD type, DWORD flags = 0);
std::vector<uint8_t> HashValue(HCRYPTHASH hash);

// Signs `message` hashed with `alg` by the AT_SIGNATURE pair of `prov`; the signature must verify
// in Wine's provider under `winePub` and in `prov` under `sig`, and no longer once a bit is flipped.
void ExpectSignatureVerifies(HCRYPTPROV prov, HCRYPTKEY sig, HCRYPTPROV wine, HCRYPTKEY winePub, ALG_ID alg,
                             const std::vector<uint8_t>& message);

// Polls for a window for up to a minute: on a loaded machine the provider's dialog can take seconds
// to appear, and a driver that gives up early leaves the dialog (and the test) waiting for ever.
template <typename F>
HWND WaitFor(F find) {
    for (int i = 0; i < 2400; ++i) {
        if (HWND w = find()) return w;
        ::Sleep(25);
    }
    return nullptr;
}

// The token choice dialog once it is shown: found by its title alone it may still be without its
// list (created, not yet initialised), and a driver that read and clicked it then left the dialog
// (and the test) waiting for ever.
inline HWND FindChoiceDialog() {
    HWND dialog = ::FindWindowW(nullptr, L"选择Key");
    return dialog && ::IsWindowVisible(dialog) && ::GetDlgItem(dialog, 2000) ? dialog : nullptr;
}
inline HWND WaitForChoiceDialog() {
    return WaitFor(FindChoiceDialog);
}

struct ProvHolder {
    HCRYPTPROV h = 0;
    ~ProvHolder() {
        if (h) ::CryptReleaseContext(h, 0);
    }
};

}  // namespace nqx::csp::test
