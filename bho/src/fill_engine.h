// Form filling in a tab's page, over two small views of the page of our own: a document (its
// elements in document order, its frames with their addresses) and an element. The browser's COM
// objects are adapted to them in html_adapter; tests give an in-memory page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser_channel.h"

namespace nqx::bho {

class FillElement {
public:
    virtual ~FillElement() = default;
    virtual std::wstring TagName() = 0;
    // The input's type; nullopt when the element is no input or has none.
    virtual std::optional<std::wstring> InputType() = 0;
    virtual std::wstring Id() = 0;
    virtual std::wstring NameAttribute() = 0;
    virtual std::wstring ClassName() = 0;
    virtual void SetValue(const std::wstring& value) = 0;
    // True only when the element has a "style" attribute and the removal reports success.
    virtual bool RemoveStyle() = 0;
    virtual void Click() = 0;
    virtual void Focus() = 0;
};

class FillDocument;

struct FillFrame {
    std::wstring url;
    std::unique_ptr<FillDocument> document;
};

class FillDocument {
public:
    virtual ~FillDocument() = default;
    virtual size_t ElementCount() = 0;
    // Null when the item cannot be fetched.
    virtual std::unique_ptr<FillElement> ElementAt(size_t index) = 0;
    // The frames embedded in this document (one level), each with its own address.
    virtual std::vector<FillFrame> Frames() = 0;
};

// The fill record as wide text (code page 936), wiped when it goes.
struct FillRequest {
    std::wstring url, siteType, passwordIdType, accountIdType, passwordId, accountId, password, account;
    std::wstring hintPasswordType, hintPasswordIdType, hintPasswordId;
    std::wstring hintAccountType, hintAccountIdType, hintAccountId;

    explicit FillRequest(const tagBHOFILLINFO& record);
    FillRequest(const FillRequest&) = delete;
    FillRequest& operator=(const FillRequest&) = delete;
    ~FillRequest();
};

// Fills the page's login form when the request is for the page's site; frames are filled only
// when their own address passes the same check. pageUrl is the address of the document `page`
// itself, never the tab's address, which moves on before the next document exists.
void FillLoginForm(const FillRequest& request, const std::wstring& pageUrl, FillDocument& page);

// The tab's address as the helper compares it: after its authority, cut before a "?" that is not
// the first character, then before the first ";" likewise, and without one trailing "#".
std::wstring CutLocationUrl(std::wstring url);

}  // namespace nqx::bho
