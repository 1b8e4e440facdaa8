// A browser tab in the test's own process, behind the browser's COM interfaces: a site that hands
// out a browser, the browser with its event connection point and location, and a document whose
// elements record the values typed into them. Objects live as long as the test that made them;
// their reference counts are kept only to be looked at.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <ocidl.h>
#include <servprov.h>
#include <shlguid.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generated/com_stubs.h"

namespace nqx::bho::test {

// Length-counted, so an empty string gives a zero-length BSTR, not null; the caller owns and frees
// the result.
inline BSTR Bstr(const std::wstring& text) {
    return ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Serves as an element and as IHTMLElement2 always, and as an input only when it was given a type,
// so a LABEL made with no type refuses IHTMLInputElement.
class TestElement final : public StubIHTMLElement, public StubIHTMLElement2, public StubIHTMLInputElement {
public:
    TestElement(std::wstring tag, std::optional<std::wstring> type, std::wstring id, std::wstring name,
                bool styled = false)
        : tag_(std::move(tag)),
          type_(std::move(type)),
          id_(std::move(id)),
          name_(std::move(name)),
          styled_(styled) {}

    // No AddRef is taken on success: reference counts here are fixed and the test owns the object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHTMLElement) {
            *out = static_cast<IHTMLElement*>(this);
        } else if (iid == IID_IHTMLElement2) {
            *out = static_cast<IHTMLElement2*>(this);
        } else if (iid == IID_IHTMLInputElement && type_) {
            *out = static_cast<IHTMLInputElement*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts: releasing never frees the element, which lives as long as its document's
    // vector.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* p) override { return *p = Bstr(tag_), S_OK; }
    HRESULT STDMETHODCALLTYPE get_id(BSTR* p) override { return *p = Bstr(id_), S_OK; }
    // An empty class name comes back as a null BSTR, unlike the other getters, which hand out an
    // empty BSTR.
    HRESULT STDMETHODCALLTYPE get_className(BSTR* p) override {
        return *p = className.empty() ? nullptr : Bstr(className), S_OK;
    }
    HRESULT STDMETHODCALLTYPE getAttribute(BSTR attribute, LONG, VARIANT* value) override {
        ::VariantInit(value);
        // Only "name" is answered; any other attribute returns S_OK with the VARIANT left
        // VT_EMPTY.
        if (std::wstring(attribute) != L"name") return S_OK;
        value->vt = VT_BSTR;
        value->bstrVal = Bstr(name_);
        return S_OK;
    }
    // An element made without a type reports an empty type.
    HRESULT STDMETHODCALLTYPE get_type(BSTR* p) override { return *p = Bstr(type_.value_or(L"")), S_OK; }
    HRESULT STDMETHODCALLTYPE put_value(BSTR v) override {
        // SysStringLen is 0 for a null BSTR, so a null value stores an empty string.
        value_ = std::wstring(v, ::SysStringLen(v));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE removeAttribute(BSTR attribute, LONG, VARIANT_BOOL* removed) override {
        // Only "style" can be removed, and only once: the first call clears styled_ and reports
        // VARIANT_TRUE, and every later call reports VARIANT_FALSE.
        const bool had = styled_ && std::wstring(attribute) == L"style";
        if (had) styled_ = false;
        *removed = had ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Both only count calls, so a test can check that hint labels were clicked at least once.
    HRESULT STDMETHODCALLTYPE click() override { return ++clicks, S_OK; }
    HRESULT STDMETHODCALLTYPE focus() override { return ++focuses, S_OK; }

    const std::wstring& value() const { return value_; }
    int clicks = 0;
    int focuses = 0;
    // Public and set after construction, as LoginPage::Add does.
    std::wstring className;

private:
    std::wstring tag_;
    std::optional<std::wstring> type_;
    std::wstring id_, name_, value_;
    bool styled_;
};

class TestCollection final : public StubIHTMLElementCollection {
public:
    // Holds a reference to the document's vector, so elements added after the document was made
    // are still listed.
    explicit TestCollection(std::vector<std::unique_ptr<TestElement>>& elements) : elements_(elements) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHTMLElementCollection) {
            *out = static_cast<IHTMLElementCollection*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_length(LONG* p) override {
        return *p = static_cast<LONG>(elements_.size()), S_OK;
    }
    // Only a VT_I4 index is accepted, so lookups by name or id fail with E_INVALIDARG; with three
    // elements, index 3 or -1 is refused and *out stays null. The element is returned without an
    // AddRef.
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT, IDispatch** out) override {
        *out = nullptr;
        if (name.vt != VT_I4 || name.lVal < 0 || static_cast<size_t>(name.lVal) >= elements_.size())
            return E_INVALIDARG;
        *out = static_cast<IHTMLElement*>(elements_[static_cast<size_t>(name.lVal)].get());
        return S_OK;
    }

private:
    std::vector<std::unique_ptr<TestElement>>& elements_;
};

// The objects embedded in a document, handed out one at a time.
class TestEnumUnknown final : public IEnumUnknown {
public:
    // Takes a copy of the embedded list when EnumObjects runs, so frames added afterwards are not
    // enumerated.
    explicit TestEnumUnknown(std::vector<IUnknown*> objects) : objects_(std::move(objects)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IEnumUnknown) {
            *out = static_cast<IEnumUnknown*>(this);
            // Unlike the other objects here, the enumerator counts references for real.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the pointer EnumObjects hands out, and the last Release deletes
    // the object, so it must be created with new.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Hands out up to count objects, each AddRef'd, and returns S_FALSE when fewer were left: with
    // two frames and count 3, fetched is 2 and the result S_FALSE; the next call fetches 0.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && next_ < objects_.size()) {
            out[n] = objects_[next_++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // next_ may move past the end; Skip then returns S_FALSE and Next fetches nothing until
        // Reset.
        next_ += count;
        return next_ <= objects_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return next_ = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown**) override { return E_NOTIMPL; }

private:
    std::vector<IUnknown*> objects_;
    size_t next_ = 0;
    ULONG references_ = 1;
};

// The document of a tab or a frame: its elements are listed through get_all and its frames through
// IOleContainer::EnumObjects.
class TestDocument final : public StubIHTMLDocument2, public IOleContainer {
public:
    // all_ only keeps a reference to elements, so both always show the same list.
    TestDocument() : all_(elements) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHTMLDocument2 ||
            iid == IID_IHTMLDocument) {
            *out = static_cast<IHTMLDocument2*>(this);
            return S_OK;
        }
        // IOleContainer derives from IParseDisplayName, so one pointer serves both.
        if (iid == IID_IOleContainer || iid == IID_IParseDisplayName) {
            *out = static_cast<IOleContainer*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(DWORD, IEnumUnknown** out) override {
        *out = new TestEnumUnknown(embedded);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockContainer(BOOL) override { return S_OK; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_all(IHTMLElementCollection** p) override {
        *p = &all_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* p) override { return *p = Bstr(url), S_OK; }

    std::wstring url;  // the address it was loaded from; its browser sets it
    std::vector<std::unique_ptr<TestElement>> elements;
    // Pointers that EnumObjects hands out; TestFrame::unknown gives the value to store here.
    std::vector<IUnknown*> embedded;  // frames, owned by the test

private:
    TestCollection all_;
};

// Browser, connection point container and its single connection point in one object, so
// FindConnectionPoint and GetConnectionPointContainer return this same object.
class TestBrowser final : public StubIWebBrowser2, public IConnectionPointContainer, public IConnectionPoint {
public:
    TestBrowser(std::wstring url, TestDocument* document) : url_(std::move(url)), document_(document) {
        // The document takes the browser's address, so get_URL and get_LocationURL agree from the
        // start.
        if (document_) document_->url = url_;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2 ||
            iid == IID_IWebBrowserApp || iid == IID_IWebBrowser) {
            *out = static_cast<IWebBrowser2*>(this);
        } else if (iid == IID_IConnectionPointContainer) {
            *out = static_cast<IConnectionPointContainer*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override {
        *p = static_cast<IHTMLDocument2*>(document_);
        // With no document, *p is null and the call fails with E_FAIL.
        return document_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override { return *p = Bstr(url_), S_OK; }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        *out = nullptr;
        // Only DWebBrowserEvents2 can be connected.
        if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
        *out = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        return *iid = DIID_DWebBrowserEvents2, S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
        *out = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        // One sink at a time: a second Advise is refused while one is held.
        if (sink_) return CONNECT_E_ADVISELIMIT;
        // QueryInterface takes the reference kept in sink_ until Unadvise releases it; the cookie
        // is always 42.
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink_))))
            return E_NOINTERFACE;
        *cookie = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        // Unadvise needs cookie 42 and a connected sink; each success is counted in unadvised so a
        // test can see the helper detach.
        if (cookie != 42 || !sink_) return CONNECT_E_NOCONNECTION;
        sink_->Release();
        sink_ = nullptr;
        ++unadvised;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // DocumentComplete(pDisp, URL) as the browser fires it: its document was loaded from its
    // address. False when nobody listens.
    bool FireDocumentComplete() {
        if (!sink_) return false;
        // The document takes the current address again, so a SetUrl before firing moves both.
        if (document_) document_->url = url_;
        VARIANT url;
        ::VariantInit(&url);
        url.vt = VT_BSTR;
        url.bstrVal = Bstr(url_);
        // DISPPARAMS lists arguments last first: args[1] is pDisp, the browser, and args[0] is
        // URL, passed by reference to a VARIANT.
        VARIANT args[2];
        args[0].vt = VT_VARIANT | VT_BYREF;
        args[0].pvarVal = &url;
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = static_cast<IWebBrowser2*>(this);
        DISPPARAMS params{args, nullptr, 2, 0};
        const HRESULT hr = sink_->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, LOCALE_USER_DEFAULT,
                                         DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        ::VariantClear(&url);
        return SUCCEEDED(hr);
    }

    // Navigates without an event: only a running timer sees the new address; the document stays.
    void SetUrl(std::wstring url) { url_ = std::move(url); }
    // The next document takes the old one's place, before it has completed.
    void SetDocument(TestDocument* document) { document_ = document; }
    IDispatch* sink() const { return sink_; }
    int unadvised = 0;

private:
    std::wstring url_;
    TestDocument* document_;
    // Holds one counted reference while connected.
    IDispatch* sink_ = nullptr;
};

// A frame of a page: the frame element with its own browser and document.
class TestFrame final : public StubIWebBrowser2, public StubIHTMLElement {
public:
    TestFrame(std::wstring url, TestDocument* document) : url_(std::move(url)), document_(document) {
        // The document must not be null: the constructor writes its address into it.
        document_->url = url_;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IDispatch is not answered; IHTMLElement is, so the embedded object can be taken both as
        // a browser and as the frame element.
        if (iid == IID_IUnknown || iid == IID_IWebBrowser2 || iid == IID_IWebBrowserApp ||
            iid == IID_IWebBrowser) {
            *out = static_cast<IWebBrowser2*>(this);
        } else if (iid == IID_IHTMLElement) {
            *out = static_cast<IHTMLElement*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** p) override {
        *p = static_cast<IHTMLDocument2*>(document_);
        // Succeeds even though the frame shows no other state; the document pointer is handed out
        // as is.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* p) override { return *p = Bstr(url_), S_OK; }
    // The pointer to put in the parent document's embedded list.
    IUnknown* unknown() { return static_cast<IWebBrowser2*>(this); }
    // The frame navigates; its document stays until the next one replaces it.
    void SetUrl(std::wstring url) { url_ = std::move(url); }

private:
    std::wstring url_;
    TestDocument* document_;
};

class TestSite final : public IServiceProvider {
public:
    explicit TestSite(TestBrowser* browser) : browser_(browser) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IServiceProvider) {
            *out = static_cast<IServiceProvider*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Only SID_SWebBrowserApp is served, and the requested interface is taken from the browser's
    // QueryInterface; with no browser every request fails with E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
        *out = nullptr;
        if (!browser_ || service != SID_SWebBrowserApp) return E_NOINTERFACE;
        return browser_->QueryInterface(iid, out);
    }

private:
    TestBrowser* browser_;
};

}  // namespace nqx::bho::test
