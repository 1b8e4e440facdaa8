/*
 * Decides whether a page URL may receive the credentials kept for a site URL. Parse splits a URL
 * into a lower-cased scheme and host, drops the path, user information and port, and refuses any
 * host containing other characters. RegistrableDomain cuts a host to its last two labels, or three
 * under a generic second level of a country code. IsPageOfSite compares the schemes first, then
 * accepts the site's exact host or any host under its registrable domain. All case folding and
 * character checks are ASCII only.
 */
#include "site_check.h"

#include <algorithm>
#include <array>

namespace nqx::channel {

namespace {

wchar_t Lower(wchar_t c) {
    // Only A to Z are folded; any other character passes unchanged, so a non-ASCII host later
    // fails IsHostChar.
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring LowerAscii(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool IsSchemeChar(wchar_t c) {
    // Upper-case letters are allowed because the scheme is checked before it is lowered.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
           c == L'-' || c == L'.';
}

// Letters, digits, "-", "." and "_" only: anything else (percent escapes, spaces, non-ASCII) is
// refused rather than guessed at.
bool IsHostChar(wchar_t c) {
    // Upper-case letters are absent because the host is lowered before this check runs.
    return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == L'_';
}

bool IsIpv4(std::wstring_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; });
}

// Second-level labels that count as generic only under a two-letter top label.
constexpr std::array<std::wstring_view, 8> kGenericSecondLevels = {L"com", L"net", L"org", L"gov",
                                                                   L"edu", L"ac",  L"co",  L"mil"};

}  // namespace

namespace {

std::optional<UrlOrigin> Parse(std::wstring_view url, bool schemeOptional) {
    const size_t colon = url.find(L"://");
    std::wstring_view scheme, authority;
    // Even when the scheme is optional, text that does contain "://" must have a valid non-empty
    // scheme before it.
    if (colon == url.npos && schemeOptional) {
        authority = url;
    } else {
        // A colon at 0 means an empty scheme, as in "://host".
        if (colon == 0 || colon == url.npos) return std::nullopt;
        scheme = url.substr(0, colon);
        if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) return std::nullopt;
        authority = url.substr(colon + 3);
    }
    authority = authority.substr(0, authority.find_first_of(L"/\\?#;"));
    // "https://www.bank.com@evil.example/" is a page of evil.example.
    if (const size_t at = authority.rfind(L'@'); at != authority.npos) authority = authority.substr(at + 1);
    if (const size_t port = authority.find(L':'); port != authority.npos)
        authority = authority.substr(0, port);
    std::wstring host = LowerAscii(authority);
    // Only one trailing dot is dropped, so "bank.com." equals "bank.com".
    if (!host.empty() && host.back() == L'.') host.pop_back();
    if (host.empty() || host.front() == L'.' || host.find(L"..") != host.npos ||
        !std::all_of(host.begin(), host.end(), IsHostChar)) {
        return std::nullopt;
    }
    return UrlOrigin{LowerAscii(scheme), std::move(host)};
}

// "com.cn", "co.uk": a generic second level under a country code, which nobody owns.
bool IsPublicSecondLevel(std::wstring_view host) {
    const size_t dot = host.find(L'.');
    // Exactly two labels are required, with a last label of two characters: "com.cn" passes,
    // "bank.com.cn" has two dots, and "com.com" has a three-letter last label.
    if (dot == host.npos || host.find(L'.', dot + 1) != host.npos || host.size() - dot - 1 != 2) return false;
    return std::find(kGenericSecondLevels.begin(), kGenericSecondLevels.end(), host.substr(0, dot)) !=
           kGenericSecondLevels.end();
}

}  // namespace

std::optional<UrlOrigin> ParseOrigin(std::wstring_view url) {
    // Here the scheme is required.
    return Parse(url, false);
}

std::wstring RegistrableDomain(std::wstring_view host) {
    if (IsIpv4(host)) return std::wstring(host);
    const size_t last = host.rfind(L'.');
    if (last == host.npos) return std::wstring(host);
    // In ".com" the only dot is at 0. Without this guard, rfind from last-1 would search from npos
    // and find that same dot again.
    const size_t second = last == 0 ? host.npos : host.rfind(L'.', last - 1);
    if (second == host.npos) return std::wstring(host);
    const std::wstring_view secondLevel = host.substr(second + 1, last - second - 1);
    const bool countryCode = host.size() - last - 1 == 2;
    if (countryCode && std::find(kGenericSecondLevels.begin(), kGenericSecondLevels.end(), secondLevel) !=
                           kGenericSecondLevels.end()) {
        // The same guard applies at index 0 for the third dot.
        const size_t third = second == 0 ? host.npos : host.rfind(L'.', second - 1);
        return std::wstring(third == host.npos ? host : host.substr(third + 1));
    }
    return std::wstring(host.substr(second + 1));
}

bool IsPageOfSite(std::wstring_view pageUrl, std::wstring_view siteUrl) {
    const auto page = ParseOrigin(pageUrl);
    // Sites of the recommended list may be written without a scheme ("www.bank.com/login"): they
    // stand for the web page of that host, over http or https.
    const auto site = Parse(siteUrl, true);
    if (!page || !site) return false;
    if (site->scheme.empty() ? (page->scheme != L"https" && page->scheme != L"http")
                             : page->scheme != site->scheme)
        return false;
    if (page->host == site->host) return true;
    const std::wstring domain = RegistrableDomain(site->host);
    // A site given by a bare public suffix ("com.cn") or an address has no subdomains to offer.
    if (domain.find(L'.') == domain.npos || IsIpv4(domain) || IsPublicSecondLevel(domain)) return false;
    if (page->host == domain) return true;
    // Requiring a dot before the domain keeps "xbank.com" from counting as a subdomain of
    // "bank.com".
    return page->host.size() > domain.size() && page->host.ends_with(domain) &&
           page->host[page->host.size() - domain.size() - 1] == L'.';
}

}  // namespace nqx::channel
