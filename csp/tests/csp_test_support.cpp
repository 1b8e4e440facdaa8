/*
 * Locates the test folder beside the running program, registers the provider from it, and loads
 * the scripted SKF library once to hand out its controls. RegisterProvider gives the provider's
 * settings and the library the same device-authentication key, so both sides agree when the
 * provider authenticates to a token. Token() binds the library's exports on its first call, and
 * ResetTokens goes through it.
 */
#include "csp_test_support.h"

namespace nqx::csp::test {

// The folder is the directory of the running executable plus csp_token_double; for example
// C:\t\run.exe gives C:\t\csp_token_double.
std::wstring TestFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\csp_token_double";
}

void RegisterProvider() {
    RegisterProviderAt(TestFolder(), kDevAuthKey);
    Token().SetDevAuthKey(kDevAuthKey);
}

const ScriptedTokens& Token() {
    // A function-local static: the library is loaded and bound on the first call only, and the
    // module is never freed, so later calls reuse the same bound pointers.
    static ScriptedTokens tokens = [] {
        HMODULE m = ::LoadLibraryW((TestFolder() + L"\\NQL_GM_7702.dll").c_str());
        EXPECT_NE(m, nullptr);
        ScriptedTokens t{};
        // Each slot's function-pointer type is taken from the pointer to it, so one lambda binds
        // every field; a missing export leaves the slot null and fails the current test with the
        // export's name.
        auto bind = [m](auto* slot, const char* name) {
            *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(
                reinterpret_cast<void*>(::GetProcAddress(m, name)));
            EXPECT_NE(*slot, nullptr) << name;
        };
        bind(&t.SetDevAuthKey, "ScriptedSkf_SetDevAuthKey");
        bind(&t.Reset, "ScriptedSkf_Reset");
        bind(&t.AddApplication, "ScriptedSkf_AddApplication");
        bind(&t.AddContainer, "ScriptedSkf_AddContainer");
        bind(&t.HasContainer, "ScriptedSkf_HasContainer");
        bind(&t.TypePin, "ScriptedSkf_TypePin");
        bind(&t.SetPinAnswer, "ScriptedSkf_SetPinAnswer");
        bind(&t.OpenDevices, "ScriptedSkf_OpenDevices");
        bind(&t.OpenSessions, "ScriptedSkf_OpenSessions");
        return t;
    }();
    return tokens;
}

void ResetTokens(int count, bool app) {
    EXPECT_EQ(Token().Reset(count), 0u);
    // With app false the loop does not run, leaving every token without any application.
    for (int i = 0; app && i < count; ++i) {
        EXPECT_EQ(Token().AddApplication(i, "_DEF_CSP_APP"), 0u) << i;
    }
}

}  // namespace nqx::csp::test
