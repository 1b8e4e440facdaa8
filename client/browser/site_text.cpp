/*
 * Implements the client's text conversions on fixed code pages, returning the empty text for any
 * conversion the strict helpers refuse.
 */
#include "site_text.h"

#include <windows.h>

#include "files/data_folder.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace {

constexpr UINT kGbk = 936;

template <class Char>
std::basic_string_view<Char> UpToNul(const std::basic_string<Char>& text) {
    // Built from c_str, the view ends at the first NUL, so "ab\0cd" converts as "ab".
    return std::basic_string_view<Char>(text.c_str());
}

}  // namespace

std::string WStringToString(const std::wstring& text) {
    return nqx::text::WideToCodePageStrict(UpToNul(text), kGbk).value_or(std::string());
}

bool LacksGbkForm(const std::wstring& text) {
    // An empty input is no failure: only text that was non-empty before its first NUL and
    // converted to nothing counts.
    return !UpToNul(text).empty() && WStringToString(text).empty();
}

std::wstring StringToWString(const std::string& text) {
    return nqx::text::CodePageToWideStrict(UpToNul(text), kGbk).value_or(std::wstring());
}

std::wstring Utf8ToWString(const char* utf8) {
    if (!utf8) return {};
    return nqx::text::Utf8ToWideStrict(utf8).value_or(std::wstring());
}

std::string WStringToUtf8(const std::wstring& text) {
    return nqx::text::WideToUtf8(UpToNul(text));
}

std::string GetUserDataDir() {
    return nqx::text::WideToAnsi(nqx::files::DataFolder());
}
