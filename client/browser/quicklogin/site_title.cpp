/*
 * Lays out saved-site titles on up to two lines and finds the icon of the first recommended site
 * whose url matches exactly.
 */
#include "site_title.h"

namespace nqx::quicklogin {

std::wstring FormatSiteTitle(const std::wstring& title, int max, int dot) {
    if (max <= 0 || dot < 0) return title;
    const size_t n = static_cast<size_t>(max);
    const size_t length = title.size();
    if (length <= n) return title;
    std::wstring text = title.substr(0, n) + L"\n";
    // A tail longer than max - 3 is cut. With max 10, a 17-unit title keeps its 7-unit tail (7 + 3
    // = 10), while an 18-unit title gets dot units plus "...".
    if (length - n + 3 > n) {
        text += title.substr(n, static_cast<size_t>(dot));
        text += L"...";
    } else {
        text += title.substr(n);
    }
    return text;
}

std::wstring SiteIconOf(const std::vector<tagRECOMMEND_GROUP>& groups, const std::wstring& url) {
    for (const tagRECOMMEND_GROUP& group : groups) {
        for (const tagRECOMMEND_SITE& site : group.sites) {
            if (site.url == url) return site.icon;
        }
    }
    return {};
}

}  // namespace nqx::quicklogin
