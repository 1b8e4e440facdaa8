/*
 * Implements the helper object for one tab. SetSite with a site finds the tab's IWebBrowser2
 * through the site's service provider, subscribes the nested EventSink to the browser's
 * DWebBrowserEvents2, opens the channel reader, creates a timer window and starts the fill timer;
 * SetSite with null undoes all of this and drops the page. The sink passes DocumentComplete to
 * OnDocumentComplete, which remembers the browser's current document and decides whether the page
 * is ready. OnTimer takes a fill request for that document's own address and hands a
 * wiped-as-it-goes copy to the fill engine. The dual interface's IDispatch is served from the type
 * library inside this module, loaded once on first use.
 */
#include "eye_on_ie.h"

#include <exdispid.h>
#include <servprov.h>
#include <shlguid.h>

#include "bho_registry_keys.h"
#include "com_server.h"
#include "fill_engine.h"
#include "html_adapter.h"
#include "module.h"
#include "text/code_page.h"
#include "timer_window.h"

namespace nqx::bho {

CEyeOnIE::CEyeOnIE() {
    // Balanced by the Unlock in the destructor; DllCanUnloadNow asks ComModule::CanUnload.
    atl::ComModule::Lock();
}

CEyeOnIE::~CEyeOnIE() {
    // Still subscribed when the site was never cleared: the sink is unsubscribed here, before the
    // channel and browser pointer go.
    if (attached_) Unadvise();
    DestroyTimerWindow(window_);
    atl::ComModule::Unlock();
}

HRESULT CEyeOnIE::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // IUnknown is answered by one fixed base, so every query for it returns the same pointer;
    // SameObject relies on that for identity.
    if (iid == IID_IUnknown || iid == IID_IOleCommandTarget) {
        *out = static_cast<IOleCommandTarget*>(this);
    } else if (iid == IID_IObjectWithSite) {
        *out = static_cast<IObjectWithSite*>(this);
    } else if (iid == IID_IEyeOnIE || iid == IID_IDispatch) {
        *out = static_cast<IEyeOnIE*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // All three bases share references_, so the interface handed out is counted once here.
    AddRef();
    return S_OK;
}

ULONG CEyeOnIE::AddRef() {
    return static_cast<ULONG>(::InterlockedIncrement(&references_));
}

ULONG CEyeOnIE::Release() {
    const LONG left = ::InterlockedDecrement(&references_);
    // The returned value is the local, never the member, so nothing is read from the deleted
    // object.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CEyeOnIE::QueryStatus(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) {
    return S_OK;
}

// The browser may send commands; none needs an answer and none shows anything.
HRESULT CEyeOnIE::Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) {
    return S_OK;
}

HRESULT CEyeOnIE::SetSite(IUnknown* site) {
    if (site) {
        // SID_SWebBrowserApp asks the site for the tab's top-level browser, not a frame's.
        const auto provider = atl::ComPtr<IUnknown>(site).As<IServiceProvider>(IID_IServiceProvider);
        if (provider) {
            provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                   reinterpret_cast<void**>(browser_.Put()));
        }
        // Attaches at most once: a second non-null site while attached changes only site_. If
        // Advise fails, no channel, window or timer is started, though browser_ stays set.
        if (browser_ && !attached_ && Advise()) {
            channel_.Open();
            // A null window only means no timer is set; attached_ still becomes true.
            window_ = CreateTimerWindow(this);
            attached_ = true;
            // The tab ticks from the start: it wipes an orphaned record whatever its page.
            if (window_) ::SetTimer(window_, kFillTimer, kFillTimerPeriodMs, nullptr);
        }
    } else {
        if (attached_) {
            // Must run before browser_.Reset below: Unadvise finds the connection point through
            // browser_.
            Unadvise();
            attached_ = false;
            DestroyTimerWindow(window_);
            window_ = nullptr;
        }
        // A detached tab keeps nothing of its page.
        document_.Reset();
        pageReady_ = false;
        browser_.Reset();
    }
    // Replaced on every call, so after SetSite(null) GetSite returns E_FAIL.
    site_ = atl::ComPtr<IUnknown>(site);
    return S_OK;
}

HRESULT CEyeOnIE::GetSite(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!site_) return E_FAIL;
    return site_->QueryInterface(iid, out);
}

bool CEyeOnIE::Advise() {
    const auto container = browser_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    atl::ComPtr<IConnectionPoint> point;
    if (!container || FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put())) || !point)
        return false;
    // cookie_ is what Unadvise later hands back to the same connection point.
    return SUCCEEDED(point->Advise(&sink_, &cookie_));
}

void CEyeOnIE::Unadvise() {
    const auto container = browser_.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    atl::ComPtr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put())) && point)
        point->Unadvise(cookie_);
    // Cleared even when the connection point could no longer be found.
    cookie_ = 0;
}

void CEyeOnIE::OnDocumentComplete(IDispatch* source) {
    // The source may be the tab or one of its frames; either way the document read below is the
    // tab's own, so a frame's completion refreshes it too.
    if (!source || !atl::ComPtr<IDispatch>(source).As<IWebBrowser2>(IID_IWebBrowser2)) return;
    atl::ComPtr<IHTMLDocument2> document;
    *document.Put() = DocumentOf(browser_.Get());
    if (!document) return;
    document_ = document;
    // The strict conversion to code page 936 fails for an address with characters that page cannot
    // hold, which leaves the page not ready.
    const auto gbk = text::WideToCodePageStrict(LocationUrlOf(browser_.Get()), 936);
    // A blank page starts no taking: the next address it shows has completed no page yet.
    pageReady_ = gbk && !gbk->empty() && *gbk != "about:blank";
}

void CEyeOnIE::OnTimer() {
    // Runs on every tick, before the readiness check, so a leftover record is wiped even on a
    // blank or unready page.
    channel_.WipeOrphanedRecord();
    if (!pageReady_ || !document_) return;
    // The document that completed last, only while the tab still shows it, and judged by its own
    // address: the tab's address moves to the next site before that site's document exists.
    atl::ComPtr<IHTMLDocument2> current;
    *current.Put() = DocumentOf(browser_.Get());
    // A navigation that has already replaced the document ends the tick without taking anything.
    if (!SameObject(current.Get(), document_.Get())) return;
    const std::wstring page = DocumentUrlOf(document_.Get());
    tagBHOFILLINFO record;
    // Any result but kTaken leaves the record to the channel and fills nothing.
    if (channel_.Take(page, record) != channel::TakeResult::kTaken) return;
    // The shared record is already free again: the page (and its script) runs on the copy.
    const FillRequest request(record);
    // The copy in request outlives the wipe; its own destructor wipes the password and account at
    // the end of this scope.
    channel::WipeRecord(record);
    if (const auto document = AdaptDocument(document_.Get())) FillLoginForm(request, page, *document);
}

HRESULT CEyeOnIE::LoadTypeInfo() {
    // Cached once loaded; a failed load leaves typeInfo_ empty and is retried on the next call.
    if (typeInfo_) return S_OK;
    atl::ComPtr<ITypeLib> library;
    // REGKIND_NONE reads the type library from this library's file without registering it.
    const HRESULT hr = ::LoadTypeLibEx(ThisModulePath().c_str(), REGKIND_NONE, library.Put());
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(IID_IEyeOnIE, typeInfo_.Put());
}

HRESULT CEyeOnIE::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CEyeOnIE::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (const HRESULT hr = LoadTypeInfo(); FAILED(hr)) return hr;
    *info = atl::ComPtr<ITypeInfo>(typeInfo_).Detach();
    return S_OK;
}

HRESULT CEyeOnIE::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (const HRESULT hr = LoadTypeInfo(); FAILED(hr)) return hr;
    return ::DispGetIDsOfNames(typeInfo_.Get(), names, count, ids);
}

HRESULT CEyeOnIE::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError) {
    if (const HRESULT hr = LoadTypeInfo(); FAILED(hr)) return hr;
    return ::DispInvoke(static_cast<IEyeOnIE*>(this), typeInfo_.Get(), id, flags, params, result, exception,
                        argError);
}

HRESULT CEyeOnIE::EventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CEyeOnIE::EventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CEyeOnIE::EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    atl::ComPtr<ITypeLib> library;
    // Loaded from the registered SHDocVw 1.0 library on each call; nothing is cached.
    const HRESULT hr = ::LoadRegTypeLib(LIBID_SHDocVw, 1, 0, LOCALE_NEUTRAL, library.Put());
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(DIID_DWebBrowserEvents2, info);
}

HRESULT CEyeOnIE::EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT CEyeOnIE::EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                    UINT*) {
    // Every other event, and any id, is acknowledged with S_OK and otherwise ignored.
    if (id == DISPID_DOCUMENTCOMPLETE) {
        // DocumentComplete(pDisp, URL): arguments arrive last first.
        if (!params || params->cArgs < 2) return DISP_E_BADPARAMCOUNT;
        // DISPPARAMS holds arguments in reverse order: with cArgs 2, rgvarg[1] is pDisp and
        // rgvarg[0] is the URL.
        const VARIANT& source = params->rgvarg[params->cArgs - 1];
        // Any other variant type, a by-reference one for instance, is ignored.
        if (source.vt == VT_DISPATCH) owner_->OnDocumentComplete(source.pdispVal);
    }
    return S_OK;
}

}  // namespace nqx::bho
