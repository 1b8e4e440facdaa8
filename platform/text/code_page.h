// Wide text <-> the 8-bit text of a Windows code page (the ANSI code page unless one is named).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace nqx::text {

// Characters the code page cannot hold become its default character; empty input or a failed
// conversion gives an empty string.
std::wstring CodePageToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToCodePage(std::wstring_view text, UINT codePage = CP_ACP);

// Strict forms, for text that must arrive exactly as written (a user name typed into a page): a
// character the code page cannot hold, or bytes that are not valid in it, give nullopt instead of a
// substitute. Empty input gives an empty text. For the double-byte code pages such as 936.
std::optional<std::wstring> CodePageToWideStrict(std::string_view text, UINT codePage);
std::optional<std::string> WideToCodePageStrict(std::wstring_view text, UINT codePage);

inline std::wstring AnsiToWide(std::string_view text) {
    return CodePageToWide(text, CP_ACP);
}
inline std::string WideToAnsi(std::wstring_view text) {
    return WideToCodePage(text, CP_ACP);
}

}  // namespace nqx::text
