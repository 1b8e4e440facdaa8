// Texts and icons of the saved-site buttons, shared by the quick-login page and the my-sites popup.
#pragma once

#include <string>
#include <vector>

#include "site_records.h"

namespace nqx::quicklogin {

// A title longer than `max` units breaks after `max` units; a second line that would be longer
// than max - 3 is cut to `dot` units and "...". Without a usable layout (max or dot not
// positive) titles stay as they are.
std::wstring FormatSiteTitle(const std::wstring& title, int max, int dot);

// The icon of the first recommended site (groups and sites in order) whose url equals `url`.
std::wstring SiteIconOf(const std::vector<tagRECOMMEND_GROUP>& groups, const std::wstring& url);

}  // namespace nqx::quicklogin
