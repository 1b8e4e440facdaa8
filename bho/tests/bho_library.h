// NQX_BHO.dll beside the test program, loaded as the browser loads it (its class factory through
// DllGetClassObject), and a message pump for the helper object's timer on this thread.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>

#include "bho_registry_keys.h"
#include "com_ptr.h"

namespace nqx::bho::test {

inline std::wstring BinFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

inline std::wstring DllPath() {
    return BinFolder() + keys::kLibraryFile;
}

// How long a fill that must come is awaited: the helper object takes its request on a 100 ms timer
// and may miss the channel's lock on a tick, so on a loaded machine the first ticks can pass empty.
// A wait for nothing to happen keeps its own short time.
inline constexpr DWORD kFillDeadlineMs = 20000;

// Pumps this thread's messages (the helper object's timer runs on them) until done() or the time.
inline bool PumpUntil(DWORD milliseconds, const std::function<bool()>& done) {
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    while (::GetTickCount64() < end) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        if (done()) return true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
}

// The library loaded for the life of the object, with its exports and class factory.
class LoadedBho {
public:
    LoadedBho() : module_(::LoadLibraryW(DllPath().c_str())) {
        if (!module_) return;
        getClassObject = reinterpret_cast<decltype(getClassObject)>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "DllCanUnloadNow")));
        if (getClassObject)
            getClassObject(keys::BHO_CLSID, IID_IClassFactory, reinterpret_cast<void**>(factory.Put()));
    }
    ~LoadedBho() {
        factory.Reset();
        if (module_) ::FreeLibrary(module_);
    }
    LoadedBho(const LoadedBho&) = delete;
    LoadedBho& operator=(const LoadedBho&) = delete;

    bool Loaded() const { return module_ && getClassObject && canUnloadNow && factory; }
    // A new helper object, as the browser makes one per tab.
    atl::ComPtr<IObjectWithSite> NewObject() {
        atl::ComPtr<IObjectWithSite> object;
        if (factory)
            factory->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void**>(object.Put()));
        return object;
    }

    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    atl::ComPtr<IClassFactory> factory;

private:
    HMODULE module_;
};

}  // namespace nqx::bho::test
