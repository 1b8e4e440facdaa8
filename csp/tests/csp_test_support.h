// The provider registered in the test prefix over the token double, and small CryptoAPI helpers.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nqx::csp::test {

inline constexpr wchar_t kProviderName[] = L"Norqal Cryptographic Provider v1.0";
inline constexpr uint8_t kDevAuthKey[16] = {0x4E, 0x51, 0x4C, 0x2D, 0x64, 0x65, 0x76, 0x2D,
                                            0x61, 0x75, 0x74, 0x68, 0x2D, 0x6B, 0x65, 0x79};

std::wstring TestFolder();
// Registers VxImpl under its name and type and writes its settings.
void RegisterProvider();

struct FakeToken {
    void (*Reset)(int);
    void (*SetDevAuthKey)(const uint8_t*);
    void (*AddApplication)(int, const char*);
    void (*AddContainer)(int, const char*, const char*);
    void (*SetPinAnswer)(uint32_t, uint32_t);
    int (*OpenDevices)();
    int (*OpenSessions)();
    void (*BreakNextDecrypt)();
    int (*HasContainer)(int, const char*, const char*);
};
// The token double, loaded once and kept loaded so its tokens outlive the provider's loads.
const FakeToken& Token();

// Fresh tokens; with `app`, each has "_DEF_CSP_APP".
void ResetTokens(int count, bool app);

// Acquire through advapi32; 0 and the error code on failure.
HCRYPTPROV Acquire(const wchar_t* container, DWORD flags, DWORD* error = nullptr);

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list);
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1);
std::vector<uint8_t> PlainKeyBlob(ALG_ID alg, const std::vector<uint8_t>& key);
std::vector<uint8_t> ExportBlob(HCRYPTKEY key, HCRYPTKEY wrap, DWORD type, DWORD flags = 0);
std::vector<uint8_t> HashValue(HCRYPTHASH hash);

struct ProvHolder {
    HCRYPTPROV h = 0;
    ~ProvHolder() {
        if (h) ::CryptReleaseContext(h, 0);
    }
};

class CspTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProvider(); }
    void SetUp() override { ResetTokens(1, true); }
};

}  // namespace nqx::csp::test
