#include "csp_test_support.h"

namespace nqx::csp::test {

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

const FakeToken& Token() {
    static FakeToken token = [] {
        HMODULE m = ::LoadLibraryW((TestFolder() + L"\\NQL_GM_7702.dll").c_str());
        EXPECT_NE(m, nullptr);
        FakeToken t{};
        auto get = [m](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(m, name)); };
        t.Reset = reinterpret_cast<decltype(t.Reset)>(get("FakeSkf_Reset"));
        t.SetDevAuthKey = reinterpret_cast<decltype(t.SetDevAuthKey)>(get("FakeSkf_SetDevAuthKey"));
        t.AddApplication = reinterpret_cast<decltype(t.AddApplication)>(get("FakeSkf_AddApplication"));
        t.AddContainer = reinterpret_cast<decltype(t.AddContainer)>(get("FakeSkf_AddContainer"));
        t.SetPinAnswer = reinterpret_cast<decltype(t.SetPinAnswer)>(get("FakeSkf_SetPinAnswer"));
        t.OpenDevices = reinterpret_cast<decltype(t.OpenDevices)>(get("FakeSkf_OpenDevices"));
        t.OpenSessions = reinterpret_cast<decltype(t.OpenSessions)>(get("FakeSkf_OpenSessions"));
        t.BreakNextDecrypt = reinterpret_cast<decltype(t.BreakNextDecrypt)>(get("FakeSkf_BreakNextDecrypt"));
        t.HasContainer = reinterpret_cast<decltype(t.HasContainer)>(get("FakeSkf_HasContainer"));
        return t;
    }();
    return token;
}

void ResetTokens(int count, bool app) {
    Token().Reset(count);
    if (app)
        for (int i = 0; i < count; ++i) Token().AddApplication(i, "_DEF_CSP_APP");
}

}  // namespace nqx::csp::test
