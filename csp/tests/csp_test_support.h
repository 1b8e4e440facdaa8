// The SKF library the provider tests load (its own code over virtual tokens, scripted where no token
// answers so) and the provider registered over it.
#pragma once

#include "cryptoapi_helpers.h"
#include "scripted_skf.h"

namespace nqx::csp::test {

inline constexpr uint8_t kDevAuthKey[16] = {0x4E, 0x51, 0x4C, 0x2D, 0x64, 0x65, 0x76, 0x2D,
                                            0x61, 0x75, 0x74, 0x68, 0x2D, 0x6B, 0x65, 0x79};

std::wstring TestFolder();
// Registers VxImpl under its name and type and writes its settings.
void RegisterProvider();

// The controls of scripted_skf.h.
struct ScriptedTokens {
    void (*SetDevAuthKey)(const uint8_t*);
    uint32_t (*Reset)(int);
    uint32_t (*AddApplication)(int, const char*);
    uint32_t (*AddContainer)(int, const char*, const char*);
    int (*HasContainer)(int, const char*, const char*);
    void (*TypePin)(const char*);
    void (*SetPinAnswer)(uint32_t, uint32_t);
    int (*OpenDevices)();
    int (*OpenSessions)();
};
// The library, loaded once and kept loaded so its tokens outlive the provider's loads.
const ScriptedTokens& Token();

// Fresh tokens; with `app`, each has "_DEF_CSP_APP".
void ResetTokens(int count, bool app);

class CspTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProvider(); }
    void SetUp() override { ResetTokens(1, true); }
};

}  // namespace nqx::csp::test
