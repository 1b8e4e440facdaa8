#include "web_url.h"

#include <windows.h>

#include <urlmon.h>

#include <algorithm>

#include "com_ptr.h"
#include "win/system_library.h"

namespace nqx::weburl {

namespace {

using atl::ComBstr;
using atl::ComPtr;

using CreateUriFn = HRESULT(WINAPI*)(LPCWSTR, DWORD, DWORD_PTR, IUri**);

// The parser, bound on first use: urlmon and the two libraries it brings (wininet, mpr) are not
// loaded with the program, whose start never reads an address.
CreateUriFn CreateUriEntry() {
    static const auto entry = win::SystemFunction<CreateUriFn>(L"urlmon.dll", "CreateUri");
    return entry;
}

// The parser's canonical form (lower-case scheme and host, "\" read as "/", escapes of unreserved
// characters decoded), which is the form the browser navigates to.
ComPtr<IUri> Parse(std::wstring_view url) {
    ComPtr<IUri> uri;
    // CreateUri reads up to the first NUL: text with one inside is refused rather than cut short.
    if (url.empty() || url.find(L'\0') != url.npos) return uri;
    const CreateUriFn createUri = CreateUriEntry();
    if (!createUri) return uri;
    const std::wstring text(url);
    if (FAILED(createUri(text.c_str(), Uri_CREATE_CANONICALIZE, 0, uri.Put()))) uri.Reset();
    return uri;
}

std::wstring Property(IUri& uri, Uri_PROPERTY property) {
    ComBstr value;
    if (uri.GetPropertyBSTR(property, value.Put(), 0) != S_OK) return {};
    return value.Text();
}

bool IsNameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
}

// A DNS name in lower case ASCII: international labels to punycode (the browser resolves those),
// one trailing "." dropped, then only letters, digits, "-" and "_" in labels of 1 to 63.
std::optional<std::wstring> AsciiName(std::wstring host) {
    if (!host.empty() && host.back() == L'.') host.pop_back();
    if (host.empty() || host.size() > 253) return std::nullopt;
    wchar_t ascii[256];
    const int length = ::IdnToAscii(0, host.c_str(), static_cast<int>(host.size()), ascii, 255);
    if (length <= 0) return std::nullopt;
    std::wstring name(ascii, static_cast<size_t>(length));
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    });
    size_t labelStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == L'.') {
            const size_t label = i - labelStart;
            if (label == 0 || label > 63) return std::nullopt;
            labelStart = i + 1;
        } else if (!IsNameChar(name[i])) {
            return std::nullopt;
        }
    }
    return name;
}

}  // namespace

std::optional<UrlParts> SplitAtAuthority(std::wstring_view url) {
    const ComPtr<IUri> uri = Parse(url);
    if (!uri) return std::nullopt;
    const std::wstring whole = Property(*uri.Get(), Uri_PROPERTY_ABSOLUTE_URI);
    if (whole.empty()) return std::nullopt;
    if (Property(*uri.Get(), Uri_PROPERTY_AUTHORITY).empty()) return UrlParts{{}, whole};
    const std::wstring rest = Property(*uri.Get(), Uri_PROPERTY_PATH) +
                              Property(*uri.Get(), Uri_PROPERTY_QUERY) +
                              Property(*uri.Get(), Uri_PROPERTY_FRAGMENT);
    // The canonical text is its parts in order; if it were not, no cut is trusted.
    if (rest.size() >= whole.size() || !whole.ends_with(rest)) return std::nullopt;
    return UrlParts{whole.substr(0, whole.size() - rest.size()), rest};
}

std::optional<WebOrigin> OriginOf(std::wstring_view url) {
    const ComPtr<IUri> uri = Parse(url);
    if (!uri) return std::nullopt;
    DWORD hostType = Uri_HOST_UNKNOWN;
    if (FAILED(uri->GetHostType(&hostType))) return std::nullopt;
    WebOrigin origin;
    origin.scheme = Property(*uri.Get(), Uri_PROPERTY_SCHEME_NAME);
    std::wstring host = Property(*uri.Get(), Uri_PROPERTY_HOST);
    if (origin.scheme.empty() || host.empty()) return std::nullopt;
    switch (hostType) {
        case Uri_HOST_DNS:
        case Uri_HOST_IDN: {
            auto name = AsciiName(std::move(host));
            if (!name) return std::nullopt;
            origin.host = std::move(*name);
            origin.kind = HostKind::kName;
            break;
        }
        case Uri_HOST_IPV4:
        case Uri_HOST_IPV6:
            origin.host = std::move(host);
            origin.kind = HostKind::kAddress;
            break;
        default:
            return std::nullopt;
    }
    return origin;
}

}  // namespace nqx::weburl
