// The check made before credentials go to a page: the page's scheme equals the site's, and its
// host is the site's host or lies under the site's registrable domain. Looser rules may pick the
// site to offer; only this one lets a password be published or typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::channel {

struct UrlOrigin {
    std::wstring scheme;  // lower case, without "://"
    std::wstring host;    // lower case, without user information, port or a trailing "."
};

// Scheme and host of an absolute "scheme://host..." URL; nullopt for anything else (no scheme,
// empty or malformed host).
std::optional<UrlOrigin> ParseOrigin(std::wstring_view url);

// The host's registrable domain: its last two labels, or three when the second-to-last is a
// generic second level under a country code ("bank.com.cn", "bank.co.uk"). An IP address, or a host
// of one label, is its own domain.
std::wstring RegistrableDomain(std::wstring_view host);

// True when the page may receive the credentials kept for the site. A site written without a
// scheme accepts http and https pages of its host.
bool IsPageOfSite(std::wstring_view pageUrl, std::wstring_view siteUrl);

}  // namespace nqx::channel
