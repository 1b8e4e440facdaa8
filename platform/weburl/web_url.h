// Web addresses as the browser itself reads them: the platform's URL parser (urlmon's CreateUri),
// never our own cutting, so that a page we take for a site is the page the browser shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::weburl {

// An address split where the parser ends its authority. Both halves are the parser's canonical text.
struct UrlParts {
    std::wstring head;  // "scheme://user@host:port"; empty when the address has no authority
    std::wstring rest;  // path, query and fragment (the whole text when there is no authority)
};

// nullopt when the parser refuses the text (relative or malformed addresses).
std::optional<UrlParts> SplitAtAuthority(std::wstring_view url);

enum class HostKind { kName, kAddress };

struct WebOrigin {
    std::wstring scheme;  // lower case
    // Names: lower case ASCII, international labels in their punycode form, no trailing ".".
    // Addresses: IPv4 dotted or IPv6 without brackets, as the parser writes them.
    std::wstring host;
    HostKind kind = HostKind::kName;
};

// Scheme and host of an absolute address. nullopt when the parser refuses it, when it has no
// host, or when the host is no DNS name (empty labels, "%", "@" or other characters no name holds
// are refused, not guessed at).
std::optional<WebOrigin> OriginOf(std::wstring_view url);

}  // namespace nqx::weburl
