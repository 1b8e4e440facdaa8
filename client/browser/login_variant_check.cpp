/*
 * UnusableLoginVariant checks one login form against what the helper's fill record can carry and
 * returns the first reason it fails, or null. The checks run in order: the site address, the site
 * type, the required identifiers, each locator, then the hint types. FitsField is the size rule
 * behind them: a converted text must leave room for its NUL.
 */
#include "login_variant_check.h"

#include <cstddef>

#include "browser_channel.h"
#include "site_text.h"

namespace nqx::site {

namespace {

// The record's field sizes: a text must keep its terminating NUL inside the field.
constexpr size_t kTypeField = sizeof(tagBHOFILLINFO::site_type);
constexpr size_t kIdField = sizeof(tagBHOFILLINFO::account_id);
constexpr size_t kUrlField = sizeof(tagBHOCOMMAND::szUrl);

// Empty text always fits; non-empty text whose conversion yields nothing does not. For example, a
// text of 10 converted bytes needs a field of at least 11.
bool FitsField(const std::wstring& text, size_t field) {
    if (text.empty()) return true;
    const std::string gbk = WStringToString(text);
    return !gbk.empty() && gbk.size() < field;
}

bool IsLocatorKind(const std::wstring& kind) {
    return kind.empty() || kind == L"0" || kind == L"1" || kind == L"2";
}

bool IsSiteType(const std::wstring& type) {
    return type.empty() || type == L"0" || type == L"1";
}

// A locator the helper compares with an element's text: a kind it knows and an identifier that
// reaches it whole.
bool IsLocator(const std::wstring& kind, const std::wstring& id) {
    return IsLocatorKind(kind) && FitsField(kind, kTypeField) && FitsField(id, kIdField);
}

}  // namespace

// An empty site address is refused here, though FitsField alone would pass it.
const wchar_t* UnusableLoginVariant(const tagLOGIN_TAB& v, const std::wstring& siteUrl) {
    if (siteUrl.empty() || !FitsField(siteUrl, kUrlField))
        return L"the site's address does not fit the request";
    if (!IsSiteType(v.site_type)) return L"site_type is neither 0, 1 nor empty";
    // Only the user-name and password identifiers must be non-empty; hint identifiers may be
    // empty.
    if (v.account_id.empty() || v.password_id.empty()) return L"a field identifier is empty";
    if (!IsLocator(v.account_id_type, v.account_id))
        return L"the user-name locator is not 0, 1 or 2 with a GBK id";
    if (!IsLocator(v.password_id_type, v.password_id))
        return L"the password locator is not 0, 1 or 2 with a GBK id";
    if (!IsLocator(v.hint_account_id_type, v.hint_account_id) ||
        !IsLocator(v.hint_password_id_type, v.hint_password_id))
        return L"a hint locator is not 0, 1 or 2 with a GBK id";
    if (!FitsField(v.hint_account_type, kTypeField) || !FitsField(v.hint_password_type, kTypeField))
        return L"a hint type does not fit its field";
    return nullptr;
}

}  // namespace nqx::site
