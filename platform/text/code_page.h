// Wide text <-> the 8-bit text of a Windows code page (the ANSI code page unless one is named).
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nqx::text {

// Characters the code page cannot hold become its default character; empty input or a failed
// conversion gives an empty string.
std::wstring CodePageToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToCodePage(std::wstring_view text, UINT codePage = CP_ACP);

// Strict forms, for text that must arrive exactly as written (a user name typed into a page): a
// character the code page cannot hold, or bytes that are not valid in it, give nullopt instead of a
// substitute. Empty input gives an empty text. For the double-byte code pages such as 936, and for
// CP_UTF8 (where an unpaired surrogate is what cannot be carried).
std::optional<std::wstring> CodePageToWideStrict(std::string_view text, UINT codePage);
std::optional<std::string> WideToCodePageStrict(std::wstring_view text, UINT codePage);

// Wide text into a fixed narrow record field in the code page: cut at a character boundary to leave
// room for the terminator, never a lead byte without its trail byte, the rest of the field NULs.
// Characters the code page lacks become its default character. True when the whole text fit.
bool WideToCodePageField(std::span<char> field, std::wstring_view text, UINT codePage = CP_ACP);
// A narrow record field (up to its first NUL or its end) as wide text.
std::wstring CodePageFieldToWide(std::span<const char> field, UINT codePage = CP_ACP);
// Narrow text into a fixed wide record field, cut to fit and terminated (as CopyToField).
bool CodePageToWideField(std::span<wchar_t> field, std::string_view text, UINT codePage = CP_ACP);

inline std::wstring AnsiToWide(std::string_view text) {
    return CodePageToWide(text, CP_ACP);
}
inline std::string WideToAnsi(std::wstring_view text) {
    return WideToCodePage(text, CP_ACP);
}

}  // namespace nqx::text
