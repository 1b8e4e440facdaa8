/*
 * Fills a page's login inputs from a fill record. FillRequest converts each record field from code
 * page 936 to wide text, an undecodable field becoming empty. FillLoginForm first checks the
 * page's own address against the request's site, then, by siteType, either walks the top
 * document's elements or, for "1", each frame whose own address passes the same check. Each
 * element is matched by tag and input type, located by id, name attribute or class name according
 * to the request's locator kinds, and given the account or password; hint elements lose their
 * style attribute and are clicked and focused. CutLocationUrl trims addresses into the form the
 * site check compares.
 */
#include "fill_engine.h"

#include <windows.h>

#include "site_check.h"
#include "text/code_page.h"
#include "web_url.h"

namespace nqx::bho {

namespace {

constexpr UINT kGbk = 936;

std::wstring Wide(std::string_view gbk) {
    // A field that fails the strict conversion becomes empty, and the empty checks below then make
    // it fill or locate nothing.
    return text::CodePageToWideStrict(gbk, kGbk).value_or(std::wstring());
}

void Wipe(std::wstring& text) {
    // Overwrites the characters in place; the string keeps its length.
    if (!text.empty()) ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
}

// Locator kinds: 0 (or empty) the id, 1 the "name" attribute, 2 the class name; anything else
// locates nothing.
std::wstring LocatorText(FillElement& element, const std::wstring& kind) {
    if (kind.empty() || kind == L"0") return element.Id();
    if (kind == L"1") return element.NameAttribute();
    if (kind == L"2") return element.ClassName();
    return {};
}

bool Located(FillElement& element, const std::wstring& kind, const std::wstring& wanted) {
    const std::wstring text = LocatorText(element, kind);
    // Empty locator text never matches, so an element without the attribute, or an empty wanted
    // value, is never located.
    return !text.empty() && text == wanted;
}

void FillAccountInput(const FillRequest& r, FillElement& element) {
    if (!r.account.empty() && Located(element, r.accountIdType, r.accountId)) element.SetValue(r.account);
}

void FillPasswordInput(const FillRequest& r, FillElement& element) {
    // No stored password: the user name alone is filled and the field is left as the user has it.
    if (!r.password.empty() && Located(element, r.passwordIdType, r.passwordId)) element.SetValue(r.password);
}

void ClickHint(FillElement& element, const std::wstring& kind, const std::wstring& id) {
    if (!Located(element, kind, id)) return;
    // An element without a removable style attribute is neither clicked nor focused.
    if (!element.RemoveStyle()) return;
    element.Click();
    element.Focus();
}

void ClickHintElements(const FillRequest& r, FillElement& element) {
    if (!r.hintAccountId.empty()) ClickHint(element, r.hintAccountIdType, r.hintAccountId);
    if (!r.hintPasswordId.empty()) ClickHint(element, r.hintPasswordIdType, r.hintPasswordId);
}

enum class Mode { kTop, kFrame };

void FillDocumentElements(const FillRequest& r, FillDocument& document, Mode mode) {
    const size_t count = document.ElementCount();
    for (size_t i = 0; i < count; ++i) {
        const std::unique_ptr<FillElement> element = document.ElementAt(i);
        if (!element) continue;
        const std::wstring tag = element->TagName();
        // Only all-lower or all-upper spellings match; a mixed-case tag is treated as no input.
        if (tag == L"input" || tag == L"INPUT") {
            const std::optional<std::wstring> type = element->InputType();
            if (!type) continue;
            if (*type == L"PASSWORD" || *type == L"password") {
                FillPasswordInput(r, *element);
            } else if (*type == L"TEXT" || *type == L"text" || (mode == Mode::kTop && *type == L"email")) {
                FillAccountInput(r, *element);
                // Hints are clicked from text inputs only in the top document and only when a hint
                // type is "input".
                if (mode == Mode::kTop && (r.hintAccountType == L"input" || r.hintPasswordType == L"input"))
                    ClickHintElements(r, *element);
            }
        } else if (!r.hintAccountId.empty() || !r.hintPasswordId.empty()) {
            ClickHintElements(r, *element);
        }
    }
}

}  // namespace

FillRequest::FillRequest(const tagBHOFILLINFO& record)
    : url(Wide(channel::FieldText(record.url))),
      siteType(Wide(channel::FieldText(record.site_type))),
      passwordIdType(Wide(channel::FieldText(record.password_id_type))),
      accountIdType(Wide(channel::FieldText(record.account_id_type))),
      passwordId(Wide(channel::FieldText(record.password_id))),
      accountId(Wide(channel::FieldText(record.account_id))),
      password(Wide(channel::FieldText(record.password))),
      account(Wide(channel::FieldText(record.account))),
      hintPasswordType(Wide(channel::FieldText(record.hint_password_type))),
      hintPasswordIdType(Wide(channel::FieldText(record.hint_password_id_type))),
      hintPasswordId(Wide(channel::FieldText(record.hint_password_id))),
      hintAccountType(Wide(channel::FieldText(record.hint_account_type))),
      hintAccountIdType(Wide(channel::FieldText(record.hint_account_id_type))),
      hintAccountId(Wide(channel::FieldText(record.hint_account_id))) {}

// Only the two secret fields are wiped; the ids and address stay as they are.
FillRequest::~FillRequest() {
    Wipe(password);
    Wipe(account);
}

void FillLoginForm(const FillRequest& request, const std::wstring& pageUrl, FillDocument& page) {
    // The request's site is checked against the document's own address before any element is
    // touched.
    if (!channel::IsPageOfSite(pageUrl, request.url)) return;
    // siteType empty or "0" fills the top document only; "1" fills only the qualifying frames,
    // never the top document; any other value fills nothing.
    if (request.siteType.empty() || request.siteType == L"0") {
        FillDocumentElements(request, page, Mode::kTop);
    } else if (request.siteType == L"1") {
        for (FillFrame& frame : page.Frames()) {
            // A frame of another origin never receives the credentials.
            if (frame.document && channel::IsPageOfSite(frame.url, request.url))
                FillDocumentElements(request, *frame.document, Mode::kFrame);
        }
    }
}

std::wstring CutLocationUrl(std::wstring url) {
    // The cuts apply only after the authority as the platform's parser reads it: a ";" or "?" in
    // user information ("https://www.bank.com;@evil.example/") never shortens the host. Text the
    // parser refuses is left whole, so the site check refuses it as well.
    const auto parts = weburl::SplitAtAuthority(url);
    if (!parts) return url;
    std::wstring rest = parts->rest;
    const bool atStart = parts->head.empty();
    // For rest "/login?x=1;s=2" the "?" at 6 leaves "/login". A "?" or ";" at position 0 is kept
    // when head is empty, the leading character the header excepts.
    if (const size_t q = rest.find(L'?'); q != std::wstring::npos && (q > 0 || !atStart)) rest.resize(q);
    if (const size_t s = rest.find(L';'); s != std::wstring::npos && (s > 0 || !atStart)) rest.resize(s);
    // Only one trailing "#" goes; "/p##" becomes "/p#", and a fragment with text after the "#" is
    // kept.
    if (!rest.empty() && rest.back() == L'#') rest.pop_back();
    return parts->head + rest;
}

}  // namespace nqx::bho
