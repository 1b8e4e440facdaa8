#include "site_text.h"

#include <windows.h>

#include <climits>

#include "files/data_folder.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace {

constexpr UINT kGbk = 936;

template <class Char>
std::basic_string_view<Char> UpToNul(const std::basic_string<Char>& text) {
    return std::basic_string_view<Char>(text.c_str());
}

}  // namespace

std::string WStringToString(const std::wstring& text) {
    const std::wstring_view wide = UpToNul(text);
    if (wide.empty() || wide.size() > INT_MAX / 2) return {};
    const int size = static_cast<int>(wide.size());
    // GBK needs at most two bytes per UTF-16 unit.
    std::string narrow(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), size, narrow.data(),
                                        static_cast<int>(narrow.size()), nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return {};
    narrow.resize(static_cast<size_t>(n));
    return narrow;
}

bool LacksGbkForm(const std::wstring& text) {
    return !UpToNul(text).empty() && WStringToString(text).empty();
}

std::wstring StringToWString(const std::string& text) {
    const std::string_view narrow = UpToNul(text);
    if (narrow.empty() || narrow.size() > INT_MAX) return {};
    const int size = static_cast<int>(narrow.size());
    std::wstring wide(narrow.size(), L'\0');
    const int n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, narrow.data(), size, wide.data(), size);
    if (n <= 0) return {};
    wide.resize(static_cast<size_t>(n));
    return wide;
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
