// Wide text <-> the 8-bit text of a Windows code page (the ANSI code page unless one is named).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace nqx::text {

// Characters the code page cannot hold become its default character; empty input or a failed
// conversion gives an empty string.
std::wstring CodePageToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToCodePage(std::wstring_view text, UINT codePage = CP_ACP);

inline std::wstring AnsiToWide(std::string_view text) {
    return CodePageToWide(text, CP_ACP);
}
inline std::string WideToAnsi(std::wstring_view text) {
    return WideToCodePage(text, CP_ACP);
}

}  // namespace nqx::text
