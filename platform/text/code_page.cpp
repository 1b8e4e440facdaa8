#include "text/code_page.h"

#include <climits>

namespace nqx::text {

std::wstring CodePageToWide(std::string_view text, UINT codePage) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n) != n) return {};
    return wide;
}

std::string WideToCodePage(std::wstring_view text, UINT codePage) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string narrow(static_cast<size_t>(n), '\0');
    if (::WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), n, nullptr, nullptr) != n)
        return {};
    return narrow;
}

std::optional<std::wstring> CodePageToWideStrict(std::string_view text, UINT codePage) {
    if (text.empty()) return std::wstring();
    if (text.size() > INT_MAX) return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n) != n)
        return std::nullopt;
    return wide;
}

std::optional<std::string> WideToCodePageStrict(std::wstring_view text, UINT codePage) {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX / 2) return std::nullopt;
    const int size = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                                        nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<size_t>(n), '\0');
    if (::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, narrow.data(), n, nullptr,
                              &usedDefault) != n ||
        usedDefault) {
        return std::nullopt;
    }
    return narrow;
}

}  // namespace nqx::text
