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

}  // namespace nqx::text
