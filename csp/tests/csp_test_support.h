// The token double of the SKF library and the provider registered over it.
#pragma once

#include "cryptoapi_helpers.h"

namespace nqx::csp::test {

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

class CspTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProvider(); }
    void SetUp() override { ResetTokens(1, true); }
};

}  // namespace nqx::csp::test
