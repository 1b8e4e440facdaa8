#include "skf_api.h"

#include <cstring>
#include <string>

#include "csp_log.h"

namespace nqx::csp {

namespace {

SkfApi g_api;
HMODULE g_module = nullptr;
INIT_ONCE g_bindOnce = INIT_ONCE_STATIC_INIT;
DWORD g_bindError = 0;

// Bound when present but never called; every other function must be there, or the provider does
// not start rather than fail later on a missing entry.
constexpr const char* kNeverCalled[] = {"SKF_ChangePIN",
                                        "SKF_GetContainerType",
                                        "SKF_Encrypt",
                                        "SKF_Decrypt",
                                        "SKF_RSASignData",
                                        "SKF_ExportCACertificate",
                                        "SKF_ImportCACertificate",
                                        "SKF_RSADecrypt",
                                        "SKF_ECCDecrypt"};

bool NeverCalled(const char* name) {
    for (const char* n : kNeverCalled)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

BOOL CALLBACK BindOnce(INIT_ONCE*, void*, void**) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path, n);
    const size_t slash = folder.find_last_of(L'\\');
    if (n == 0 || n >= MAX_PATH || slash == std::wstring::npos) {
        g_bindError = ERROR_MOD_NOT_FOUND;
        return TRUE;
    }
    const std::wstring library = folder.substr(0, slash) + L"\\NQL_GM_7702.DLL";
    if (library.size() >= MAX_PATH) {
        g_bindError = ERROR_FILENAME_EXCED_RANGE;
        return TRUE;
    }
    g_api.library = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!g_api.library) {
        g_bindError = ::GetLastError();
        if (LogEnabled()) {
            WriteCspLog((LoggableWide(library.c_str()) + "\r\n").c_str(), true);
            WriteCspLog("LoadLibrary fail.\r\n", true);
        }
        return TRUE;
    }
#define NQX_SKF_BIND(name, params)                       \
    g_api.name = reinterpret_cast<decltype(g_api.name)>( \
        reinterpret_cast<void*>(::GetProcAddress(g_api.library, #name)));
    NQX_SKF_FUNCTIONS(NQX_SKF_BIND)
#undef NQX_SKF_BIND
    bool complete = true;
#define NQX_SKF_CHECK(name, params) complete = complete && (g_api.name || NeverCalled(#name));
    NQX_SKF_FUNCTIONS(NQX_SKF_CHECK)
#undef NQX_SKF_CHECK
    if (!complete) {
        ::FreeLibrary(g_api.library);
        g_api = SkfApi{};
        g_bindError = ERROR_PROC_NOT_FOUND;
    }
    return TRUE;
}

}  // namespace

void SetProviderModule(HMODULE module) {
    g_module = module;
}

HMODULE ProviderModule() {
    return g_module;
}

const SkfApi* BoundSkfApi() {
    ::InitOnceExecuteOnce(&g_bindOnce, BindOnce, nullptr, nullptr);
    if (!g_api.library) {
        ::SetLastError(g_bindError ? g_bindError : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return &g_api;
}

void UnbindSkfApi() {
    HMODULE library = g_api.library;
    g_api = SkfApi{};
    if (library) ::FreeLibrary(library);
}

}  // namespace nqx::csp
