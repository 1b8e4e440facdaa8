// The check made before credentials go to a page: the page's scheme equals the site's, and its
// host is the site's host or lies under the site's registrable domain (Public Suffix List). Both
// addresses are read by the platform's URL parser, as the browser reads them. Looser rules may
// pick the site to offer; only this one lets a password be published or typed.
#pragma once

#include <string_view>

namespace nqx::channel {

// True when the page may receive the credentials kept for the site. A site written without a
// scheme ("www.bank.com/login") accepts http and https pages of its host.
bool IsPageOfSite(std::wstring_view pageUrl, std::wstring_view siteUrl);

}  // namespace nqx::channel
