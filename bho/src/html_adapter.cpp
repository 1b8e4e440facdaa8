/*
 * Presents the browser's MSHTML objects through the fill engine's FillDocument and FillElement
 * views. HtmlDocument fetches the document's all collection once and hands out its items by
 * ordinal, each wrapped as an HtmlElement when it is an IHTMLElement. Frames enumerates the
 * document's embedded objects and keeps those that are both a browser and an HTML element, pairing
 * each frame's document with that document's own cut address. The free functions read addresses
 * through CutLocationUrl so that tab, document and request compare alike, compare COM identity,
 * and fetch a browser's document.
 */
#include "html_adapter.h"

#include <oleidl.h>

#include "com_ptr.h"

namespace nqx::bho {

namespace {

using atl::ComBstr;
using atl::ComPtr;
using atl::ComVariant;

class HtmlElement final : public FillElement {
public:
    explicit HtmlElement(ComPtr<IHTMLElement> element) : element_(std::move(element)) {}

    std::wstring TagName() override {
        ComBstr tag;
        // A failed read gives empty text, which matches no tag the engine looks for.
        return SUCCEEDED(element_->get_tagName(tag.Put())) ? tag.Text() : std::wstring();
    }
    std::optional<std::wstring> InputType() override {
        const auto input = element_.As<IHTMLInputElement>(IID_IHTMLInputElement);
        ComBstr type;
        // An element that is no input, or whose type is not returned, gives nullopt, which the
        // engine skips.
        if (!input || FAILED(input->get_type(type.Put())) || !type.Get()) return std::nullopt;
        return type.Text();
    }
    std::wstring Id() override {
        ComBstr id;
        return SUCCEEDED(element_->get_id(id.Put())) ? id.Text() : std::wstring();
    }
    std::wstring NameAttribute() override {
        ComBstr name(L"name");
        ComVariant value;
        // Only a non-null string value counts; a missing name or one of another variant type
        // yields empty text.
        if (FAILED(element_->getAttribute(name.Get(), 0, value.Get())) || (*value).vt != VT_BSTR ||
            !(*value).bstrVal) {
            return {};
        }
        // The length comes from SysStringLen, so the text is taken whole rather than up to its
        // first null.
        return std::wstring((*value).bstrVal, ::SysStringLen((*value).bstrVal));
    }
    std::wstring ClassName() override {
        ComBstr name;
        return SUCCEEDED(element_->get_className(name.Put())) ? name.Text() : std::wstring();
    }
    void SetValue(const std::wstring& value) override {
        const auto input = element_.As<IHTMLInputElement>(IID_IHTMLInputElement);
        if (!input) return;
        // The secret is copied into a BSTR of its own so that this copy can be zeroed after
        // put_value; the put_value result is not checked.
        BSTR text = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        if (!text) return;
        input->put_value(text);
        ::SecureZeroMemory(text, value.size() * sizeof(wchar_t));
        ::SysFreeString(text);
    }
    bool RemoveStyle() override {
        // An element without IHTMLElement2 reports false, so ClickHint leaves it alone.
        if (!element_.As<IHTMLElement2>(IID_IHTMLElement2)) return false;
        ComBstr style(L"style");
        VARIANT_BOOL removed = VARIANT_FALSE;
        // Success also needs removed to be VARIANT_TRUE, so an element without a style attribute
        // reports false.
        return SUCCEEDED(element_->removeAttribute(style.Get(), 2, &removed)) && removed == VARIANT_TRUE;
    }
    void Click() override { element_->click(); }
    void Focus() override {
        if (const auto second = element_.As<IHTMLElement2>(IID_IHTMLElement2)) second->focus();
    }

private:
    ComPtr<IHTMLElement> element_;
};

class HtmlDocument final : public FillDocument {
public:
    explicit HtmlDocument(ComPtr<IHTMLDocument2> document) : document_(std::move(document)) {
        // Fetched only once; if it fails, all_ stays null, the count is 0 and every item is null.
        document_->get_all(all_.Put());
    }

    size_t ElementCount() override {
        long length = 0;
        // A failed or negative length counts as no elements.
        if (!all_ || FAILED(all_->get_length(&length)) || length < 0) return 0;
        return static_cast<size_t>(length);
    }
    std::unique_ptr<FillElement> ElementAt(size_t index) override {
        if (!all_) return nullptr;
        VARIANT name, empty;
        ::VariantInit(&name);
        ::VariantInit(&empty);
        name.vt = VT_I4;
        // The index is read by ordinal as a VT_I4; the second argument is left empty.
        name.lVal = static_cast<LONG>(index);
        ComPtr<IDispatch> item;
        // An item that cannot be fetched or is no HTML element yields null, which the engine
        // skips.
        if (FAILED(all_->item(name, empty, item.Put())) || !item) return nullptr;
        auto element = item.As<IHTMLElement>(IID_IHTMLElement);
        if (!element) return nullptr;
        return std::make_unique<HtmlElement>(std::move(element));
    }
    std::vector<FillFrame> Frames() override {
        std::vector<FillFrame> frames;
        const auto container = document_.As<IOleContainer>(IID_IOleContainer);
        ComPtr<IEnumUnknown> objects;
        if (!container || FAILED(container->EnumObjects(OLECONTF_EMBEDDINGS, objects.Put())) || !objects)
            return frames;
        for (;;) {
            ComPtr<IUnknown> object;
            ULONG fetched = 0;
            // Stops at any result but exactly one object, ending the enumeration on an error as
            // well as at its end.
            if (objects->Next(1, object.Put(), &fetched) != S_OK || fetched != 1) break;
            const auto browser = object.As<IWebBrowser2>(IID_IWebBrowser2);
            // Only embeddings that are both a browser and an HTML element are kept; any other
            // embedded object is skipped.
            if (!browser || !object.As<IHTMLElement>(IID_IHTMLElement)) continue;
            ComPtr<IHTMLDocument2> document;
            *document.Put() = DocumentOf(browser.Get());
            if (!document) continue;
            // The frame's document, by its own address: the frame may already be on its way elsewhere.
            frames.push_back({DocumentUrlOf(document.Get()), std::make_unique<HtmlDocument>(document)});
        }
        return frames;
    }

private:
    ComPtr<IHTMLDocument2> document_;
    ComPtr<IHTMLElementCollection> all_;
};

}  // namespace

std::unique_ptr<FillDocument> AdaptDocument(IHTMLDocument2* document) {
    if (!document) return nullptr;
    return std::make_unique<HtmlDocument>(ComPtr<IHTMLDocument2>(document));
}

std::wstring LocationUrlOf(IWebBrowser2* browser) {
    ComBstr url;
    if (!browser || FAILED(browser->get_LocationURL(url.Put()))) return {};
    // Cut the same way as DocumentUrlOf, so a tab's address and a document's address compare
    // alike.
    return CutLocationUrl(url.Text());
}

std::wstring DocumentUrlOf(IHTMLDocument2* document) {
    ComBstr url;
    if (!document || FAILED(document->get_URL(url.Put()))) return {};
    return CutLocationUrl(url.Text());
}

bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    ComPtr<IUnknown> first, second;
    // COM identity: the same object returns the same IUnknown pointer whichever interface it is
    // queried from.
    if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(first.Put()))) ||
        FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(second.Put())))) {
        return false;
    }
    return first.Get() == second.Get();
}

IHTMLDocument2* DocumentOf(IWebBrowser2* browser) {
    ComPtr<IDispatch> dispatch;
    if (!browser || FAILED(browser->get_Document(dispatch.Put())) || !dispatch) return nullptr;
    // Null when the document is no HTML document; Detach hands the reference to the caller, who
    // takes it through Put().
    return dispatch.As<IHTMLDocument2>(IID_IHTMLDocument2).Detach();
}

}  // namespace nqx::bho
