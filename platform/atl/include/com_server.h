// The plumbing of an in-process COM server: the module's lock count (live objects and server
// locks), which DllCanUnloadNow reads, and a class factory that makes one class without
// aggregation.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <new>

namespace nqx::atl {

class ComModule {
public:
    static void Lock() { count().fetch_add(1); }
    static void Unlock() { count().fetch_sub(1); }
    static bool CanUnload() { return count().load() == 0; }

private:
    static std::atomic<long>& count() {
        static std::atomic<long> locks{0};
        return locks;
    }
};

// Objects of Class are created with one reference held by the caller's QueryInterface; Class
// takes the module lock in its constructor and gives it back in its destructor.
template <class Class>
class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory lives as long as the module: a static object, never freed.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Class* object = new (std::nothrow) Class();
        if (!object) return E_OUTOFMEMORY;
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ComModule::Lock();
        } else {
            ComModule::Unlock();
        }
        return S_OK;
    }
};

}  // namespace nqx::atl
