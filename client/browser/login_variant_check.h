// Whether the browser helper object can act on a login form of the recommended-site list. The
// helper reads the form's texts from the fill record: each locator kind as one of "0" (the id,
// also when empty), "1" (the "name" attribute) or "2" (the class name), the site type as "0" or
// empty (the top document) or "1" (the frames), every text in GBK within its field. A form that
// breaks any of these would fill nothing, or the wrong field, so the list reader leaves it out.
#pragma once

#include <string>

#include "site_records.h"

namespace nqx::site {

// The reason a form is left out, for the debugger output; null when the helper can use it.
const wchar_t* UnusableLoginVariant(const tagLOGIN_TAB& variant, const std::wstring& siteUrl);

}  // namespace nqx::site
