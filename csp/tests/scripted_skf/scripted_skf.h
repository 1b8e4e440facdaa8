// Controls of the SKF library the provider tests load as NQL_GM_7702: the library's own code over
// virtual tokens inside it, arranged as their owner would through a library of its own, with the
// answers this token never gives scripted at their exports.
#pragma once

#include <cstdint>

namespace nqx::csp::test {

// The application PINs the provider's test settings name; the person at every token types the
// user's when asked.
inline constexpr char kAdminPin[] = "31415926";
inline constexpr char kUserPin[] = "27182818";

}  // namespace nqx::csp::test

extern "C" {
// The device-authentication key the tokens made from now on carry (changed to it on each token
// through the library, as an issuer does).
__declspec(dllexport) void ScriptedSkf_SetDevAuthKey(const uint8_t key[16]);
// Unplugs every token and plugs in `count` fresh ones (label "Norqal Key <i> with a long label"),
// without applications; the scripts end. Answers the first failure of issuing their keys.
__declspec(dllexport) uint32_t ScriptedSkf_Reset(int count);
// The owner's arrangements; each answers the library's result.
__declspec(dllexport) uint32_t ScriptedSkf_AddApplication(int token, const char* name);
__declspec(dllexport) uint32_t ScriptedSkf_AddContainer(int token, const char* app, const char* name);
__declspec(dllexport) int ScriptedSkf_HasContainer(int token, const char* app, const char* name);
// What the person at every token types when it asks for a PIN (null: the user's PIN).
__declspec(dllexport) void ScriptedSkf_TypePin(const char* pin);
// SKF_VerifyPIN answers `result` and `retries` from now on without asking the token; SAR_OK ends it.
__declspec(dllexport) void ScriptedSkf_SetPinAnswer(uint32_t result, uint32_t retries);
// Device connections, and session key and hash handles, the library's callers have not closed.
__declspec(dllexport) int ScriptedSkf_OpenDevices();
__declspec(dllexport) int ScriptedSkf_OpenSessions();
}
