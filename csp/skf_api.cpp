/*
 * Loads the SKF library from the folder of the module stored by SetProviderModule once per
 * process, and binds each export named in NQX_SKF_FUNCTIONS into the shared g_api table.
 * BoundSkfApi runs the binding through a one-time initialiser. A failed load is kept in
 * g_bindError and set as the last error on every later call. Exports the library lacks get a stub,
 * so every pointer in a bound table is non-null. UnbindSkfApi resets the table and frees the
 * library.
 */
#include "skf_api.h"

#include <string>

#include "csp_log.h"
#include "files/program_folder.h"

namespace nqx::csp {

namespace {

SkfApi g_api;
HMODULE g_module = nullptr;
INIT_ONCE g_bindOnce = INIT_ONCE_STATIC_INIT;
DWORD g_bindError = 0;

// Stands in for an entry the library does not export: the provider never calls into the library
// through an empty pointer, and the operation that needs the entry reports it as not supported.
template <typename F>
struct AbsentEntry;
template <typename... Args>
struct AbsentEntry<SkfResult(__stdcall*)(Args...)> {
    static SkfResult __stdcall Answer(Args...) { return SAR_NOTSUPPORTYETERR; }
};

// Returns TRUE even on failure, so the one-time initialiser counts as done and a failed load is
// not retried in this process.
BOOL CALLBACK BindOnce(INIT_ONCE*, void*, void**) {
    const std::wstring folder = nqx::files::ModuleFolder(g_module);
    if (folder.empty()) {
        g_bindError = ERROR_MOD_NOT_FOUND;
        return TRUE;
    }
    const std::wstring library = folder + L"NQL_GM_7702.DLL";
    // Paths of MAX_PATH characters or more are refused before LoadLibraryExW sees them.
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
#define NQX_SKF_ABSENT(name, params) \
    if (!g_api.name) g_api.name = &AbsentEntry<decltype(g_api.name)>::Answer;
    NQX_SKF_FUNCTIONS(NQX_SKF_ABSENT)
#undef NQX_SKF_ABSENT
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
