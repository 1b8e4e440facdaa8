#include "site_check.h"

#include <string>

#include "public_suffix.h"
#include "web_url.h"

namespace nqx::channel {

namespace {

std::optional<weburl::WebOrigin> SiteOrigin(std::wstring_view siteUrl) {
    if (siteUrl.find(L"://") != siteUrl.npos) return weburl::OriginOf(siteUrl);
    // Sites of the recommended list may be written without a scheme: they stand for the web page
    // of that host, over http or https.
    auto origin = weburl::OriginOf(L"http://" + std::wstring(siteUrl));
    if (origin) origin->scheme.clear();
    return origin;
}

bool SchemeFits(const std::wstring& page, const std::wstring& site) {
    return site.empty() ? (page == L"https" || page == L"http") : page == site;
}

}  // namespace

bool IsPageOfSite(std::wstring_view pageUrl, std::wstring_view siteUrl) {
    const auto page = weburl::OriginOf(pageUrl);
    const auto site = SiteOrigin(siteUrl);
    if (!page || !site || !SchemeFits(page->scheme, site->scheme) || page->kind != site->kind) return false;
    if (page->host == site->host) return true;
    // An address has no subdomains; a site that is itself a public suffix ("github.io") has none
    // to offer: its neighbours belong to other people.
    if (site->kind == weburl::HostKind::kAddress) return false;
    const std::wstring domain = weburl::RegistrableDomain(site->host);
    if (domain.empty()) return false;
    return page->host == domain || page->host.ends_with(L"." + domain);
}

}  // namespace nqx::channel
