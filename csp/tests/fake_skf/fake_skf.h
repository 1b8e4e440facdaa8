// Controls of the test double of NQL_GM_7702: tokens held in memory, keys on OpenSSL.
#pragma once

#include <cstdint>

extern "C" {
// Replaces every token by `count` fresh ones ("NQL-TOKEN-<i>", label "Norqal Key <i>"), no applications.
__declspec(dllexport) void FakeSkf_Reset(int count);
__declspec(dllexport) void FakeSkf_SetDevAuthKey(const uint8_t key[16]);
__declspec(dllexport) void FakeSkf_AddApplication(int token, const char* name);
__declspec(dllexport) void FakeSkf_AddContainer(int token, const char* app, const char* name);
// The answer of the next PIN checks and the retries they report.
__declspec(dllexport) void FakeSkf_SetPinAnswer(uint32_t result, uint32_t retries);
// Device connections and session handles not closed yet.
__declspec(dllexport) int FakeSkf_OpenDevices();
__declspec(dllexport) int FakeSkf_OpenSessions();
// Makes the token's next private-key decryption answer start with 00 01.
__declspec(dllexport) void FakeSkf_BreakNextDecrypt();
__declspec(dllexport) int FakeSkf_HasContainer(int token, const char* app, const char* name);
}
