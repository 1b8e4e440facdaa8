// CEyeOnIE, the helper object the browser makes for each tab: attaches to the tab given as its
// site, follows its completed pages and, on a 100 ms timer, takes the client's fill requests for
// the site of the document it fills from the browser channel and fills that document's login form.
#pragma once

#include <windows.h>
#include <docobj.h>
#include <exdisp.h>
#include <mshtml.h>
#include <ocidl.h>

#include <string>

#include "channel_reader.h"
#include "com_ptr.h"

// The class's dual interface; it adds no methods to IDispatch.
MIDL_INTERFACE("D6942056-AE5E-496F-82F1-0A46B7751477")
IEyeOnIE : public IDispatch{};

namespace nqx::bho {

inline constexpr GUID IID_IEyeOnIE = {
    0xD6942056, 0xAE5E, 0x496F, {0x82, 0xF1, 0x0A, 0x46, 0xB7, 0x75, 0x14, 0x77}};
inline constexpr UINT_PTR kFillTimer = 1;
inline constexpr UINT kFillTimerPeriodMs = 100;

class CEyeOnIE final : public IOleCommandTarget, public IObjectWithSite, public IEyeOnIE {
public:
    CEyeOnIE();
    CEyeOnIE(const CEyeOnIE&) = delete;
    CEyeOnIE& operator=(const CEyeOnIE&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IOleCommandTarget
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                                          OLECMDTEXT* text) override;
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in,
                                   VARIANT* out) override;
    // IObjectWithSite
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** out) override;
    // IDispatch of IEyeOnIE, from the type library
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    void OnDocumentComplete(IDispatch* source);
    void OnTimer();

private:
    // The browser's events, delivered to the object that holds it. Its lifetime is the object's.
    class EventSink final : public IDispatch {
    public:
        explicit EventSink(CEyeOnIE* owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                                DISPID* ids) override;
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    private:
        CEyeOnIE* owner_;
    };

    ~CEyeOnIE();
    bool Advise();
    void Unadvise();
    HRESULT LoadTypeInfo();

    LONG references_ = 0;
    HWND window_ = nullptr;
    DWORD cookie_ = 0;
    bool attached_ = false;
    EventSink sink_{this};
    channel::ChannelReader channel_;
    atl::ComPtr<IWebBrowser2> browser_;
    atl::ComPtr<IHTMLDocument2> document_;  // the tab's document that completed last
    bool pageReady_ = false;
    atl::ComPtr<IUnknown> site_;
    atl::ComPtr<ITypeInfo> typeInfo_;
};

}  // namespace nqx::bho
