#include "registration.h"

#include <comcat.h>
#include <oleauto.h>

#include "bho_registry_keys.h"
#include "com_ptr.h"
#include "win/handles.h"

namespace nqx::bho {

namespace {

using keys::RootKey;

// Registry results as they are reported to regsvr32.
HRESULT FromWin32(LSTATUS status) {
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Removes an owned key with everything under it; a key that is not there is no failure.
HRESULT DeleteOwnedKey(const keys::OwnedKey& owned) {
    const LSTATUS status = ::RegDeleteTreeW(RootKey(owned.root), owned.path);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
        ::RegDeleteKeyW(RootKey(owned.root), owned.path);
        return S_OK;
    }
    return FromWin32(status);
}

HRESULT WriteValue(const keys::RegistryValue& entry, const std::wstring& modulePath) {
    win::UniqueKey key;
    LSTATUS status = ::RegCreateKeyExW(RootKey(entry.root), entry.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return FromWin32(status);
    if (entry.type == REG_SZ) {
        const std::wstring text = std::wstring(entry.text) == keys::kModuleToken ? modulePath : entry.text;
        status =
            ::RegSetValueExW(key.get(), entry.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else if (entry.type == REG_DWORD) {
        status = ::RegSetValueExW(key.get(), entry.name, 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&entry.number), sizeof(entry.number));
    }
    return FromWin32(status);
}

// Registered after the keys are rebuilt: a category written first would be deleted with them.
void RegisterCategory() {
    atl::ComPtr<ICatRegister> categories;
    if (FAILED(::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatRegister, reinterpret_cast<void**>(categories.Put())))) {
        return;
    }
    CATID category = keys::kAppContainerCategory;
    categories->RegisterClassImplCategories(keys::BHO_CLSID, 1, &category);
}

// The thread locale is the system's while the keys are written, as every registrar does.
class SystemThreadLocale {
public:
    SystemThreadLocale() : previous_(::GetThreadLocale()) { ::SetThreadLocale(::GetSystemDefaultLCID()); }
    SystemThreadLocale(const SystemThreadLocale&) = delete;
    SystemThreadLocale& operator=(const SystemThreadLocale&) = delete;
    ~SystemThreadLocale() { ::SetThreadLocale(previous_); }

private:
    LCID previous_;
};

// COM for the registering thread only when nobody initialised it yet.
class ThreadCom {
public:
    ThreadCom() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;
    ~ThreadCom() {
        if (initialised_) ::CoUninitialize();
    }

private:
    bool initialised_;
};

}  // namespace

HRESULT RegisterServer(const std::wstring& modulePath) {
    const SystemThreadLocale locale;
    const ThreadCom com;
    for (const keys::OwnedKey& owned : keys::kOwnedKeys) {
        if (const HRESULT hr = DeleteOwnedKey(owned); FAILED(hr)) return hr;
    }
    for (const keys::RegistryValue& entry : keys::kRegistryValues) {
        if (const HRESULT hr = WriteValue(entry, modulePath); FAILED(hr)) return hr;
    }
    atl::ComPtr<ITypeLib> library;
    if (const HRESULT hr = ::LoadTypeLibEx(modulePath.c_str(), REGKIND_NONE, library.Put()); FAILED(hr))
        return hr;
    std::wstring path = modulePath;
    if (const HRESULT hr = ::RegisterTypeLib(library.Get(), path.data(), nullptr); FAILED(hr)) return hr;
    RegisterCategory();
    return S_OK;
}

HRESULT UnregisterServer() {
    const SystemThreadLocale locale;
    for (const keys::OwnedKey& owned : keys::kOwnedKeys) {
        if (const HRESULT hr = DeleteOwnedKey(owned); FAILED(hr)) return hr;
    }
    const SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
    const HRESULT hr =
        ::UnRegisterTypeLib(keys::BHO_LIBID, keys::kLibraryMajor, keys::kLibraryMinor, LOCALE_NEUTRAL, kind);
    // A library that was never registered leaves nothing to remove.
    if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED) return S_OK;
    return hr;
}

}  // namespace nqx::bho
