// Text conversions between the narrow forms the interface uses and the wide Win32 API.
#include <windows.h>

#include "Prefstore.h"

namespace {

// The first call only measures and the second fills. Empty input, input longer than INT_MAX and
// failed conversion all return an empty string, so a caller cannot tell failure from empty input.
std::wstring ToWide(UINT codePage, DWORD flags, std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int n = ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::wstring Prefstore::Utf8ToWide(std::string_view text) {
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail the measuring call, which yields an empty
    // string instead of replacement characters.
    return ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
}

std::wstring Prefstore::AnsiToWide(std::string_view text) {
    return ToWide(CP_ACP, 0, text);
}

// This uses the same two-pass measure-then-fill pattern in the other direction, with the same
// empty result for empty, oversized or failing input.
std::string Prefstore::WideToAnsi(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int size = static_cast<int>(text.size());
    int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string narrow(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}
