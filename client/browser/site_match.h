// The rules by which a page URL is compared with a stored or recommended site. The client's site
// store and browser link and the browser helper object all include this header, so that every side
// decides alike. Every comparison is byte (or UTF-16 unit) exact and case-sensitive; none of the
// rules parses a URL: scheme, port and path are plain text to them.
#pragma once

#include <string>
#include <string_view>

namespace nqx::site {

namespace detail {

template <class Char>
bool EqualsAscii(std::basic_string_view<Char> text, std::string_view ascii) {
    if (text.size() != ascii.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != static_cast<Char>(ascii[i])) return false;
    }
    return true;
}

// Sites whose second label is shared by unrelated hosts: their whole URL stands as the name.
template <class Char>
bool IsSharedLabel(std::basic_string_view<Char> label) {
    for (std::string_view shared : {"sina", "zhaopin", "liepin", "jobcn"}) {
        if (EqualsAscii(label, shared)) return true;
    }
    return false;
}

}  // namespace detail

// The text up to (not including) the second ".", or the whole text when there is no second "."
// or the first "." ends the text: "a.b.c/d.e" -> "a.b", "a.b/c" -> "a.b/c".
template <class Char>
std::basic_string_view<Char> UrlPrefix(std::basic_string_view<Char> url) {
    const size_t first = url.find(Char('.'));
    if (first == url.npos || first + 1 == url.size()) return url;
    const size_t second = url.find(Char('.'), first + 1);
    return second == url.npos ? url : url.substr(0, second);
}

// The label after the first ".": "a.b.c" -> "b". The whole text when it has no "." or the first
// "." ends it, or when the label is one of the shared ones ("a.sina.c" -> "a.sina.c").
template <class Char>
std::basic_string_view<Char> SiteName(std::basic_string_view<Char> url) {
    const size_t first = url.find(Char('.'));
    if (first == url.npos || first + 1 == url.size()) return url;
    const size_t second = url.find(Char('.'), first + 1);
    const auto label = url.substr(first + 1, second == url.npos ? url.npos : second - first - 1);
    return detail::IsSharedLabel(label) ? url : label;
}

template <class Char>
bool SamePrefix(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return UrlPrefix(a) == UrlPrefix(b);
}

template <class Char>
bool SameSiteName(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return SiteName(a) == SiteName(b);
}

// Equal, or the same prefix and the shorter text begins the longer one.
template <class Char>
bool PrefixAndContainment(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a == b) return true;
    if (!SamePrefix(a, b)) return false;
    return a.size() < b.size() ? b.starts_with(a) : a.starts_with(b);
}

// Prefix and containment, or the same site name.
template <class Char>
bool LooseMatch(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return PrefixAndContainment(a, b) || SameSiteName(a, b);
}

template <class Char>
bool PrefixOrName(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return SamePrefix(a, b) || SameSiteName(a, b);
}

}  // namespace nqx::site

inline std::string GetUrlPrefix(const std::string& url) {
    return std::string(nqx::site::UrlPrefix(std::string_view(url)));
}
inline std::wstring GetUrlPrefix(const std::wstring& url) {
    return std::wstring(nqx::site::UrlPrefix(std::wstring_view(url)));
}
inline std::string GetSiteName(const std::string& url) {
    return std::string(nqx::site::SiteName(std::string_view(url)));
}
inline std::wstring GetSiteName(const std::wstring& url) {
    return std::wstring(nqx::site::SiteName(std::wstring_view(url)));
}
