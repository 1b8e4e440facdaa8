// The library's exports. Loading the library does nothing but load it: COM belongs to the tab's
// thread, which is an initialised apartment already.
#include <windows.h>

#include "bho_registry_keys.h"
#include "files/program_folder.h"
#include "com_server.h"
#include "eye_on_ie.h"
#include "module.h"
#include "registration.h"

namespace nqx::bho {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring ThisModulePath() {
    return nqx::files::ModuleFilePath(ThisModule());
}

}  // namespace nqx::bho

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The library wants no per-thread attach or detach notifications.
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != nqx::bho::keys::BHO_CLSID) return CLASS_E_CLASSNOTAVAILABLE;
    // A single factory, built on the first call, serves every request.
    static nqx::atl::ClassFactory<nqx::bho::CEyeOnIE> factory;
    return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() {
    return nqx::atl::ComModule::CanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    const std::wstring path = nqx::bho::ThisModulePath();
    // An empty path reports the error GetLastError gives.
    if (path.empty()) return HRESULT_FROM_WIN32(::GetLastError());
    return nqx::bho::RegisterServer(path);
}

STDAPI DllUnregisterServer() {
    return nqx::bho::UnregisterServer();
}
