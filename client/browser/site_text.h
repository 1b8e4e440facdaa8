// The client's text conversions and its data folder. The client's windows hold UTF-16; the account
// file, the item encryption and the browser channel take code page 936 (GBK); the recommended-site
// list, the feedback list and the feedback report take UTF-8.
#pragma once

#include <string>

// UTF-16 <-> code page 936, whatever the process's locale or ANSI code page (no locale is ever
// switched). A character without a GBK form, or a byte sequence that is not GBK, makes the whole
// result empty: never a partly converted text. Both stop at the input's first NUL.
std::string WStringToString(const std::wstring& text);
std::wstring StringToWString(const std::string& text);

// True when a non-empty text has no GBK form (WStringToString gives ""): callers that store the
// result refuse it instead of storing the empty text.
bool LacksGbkForm(const std::wstring& text);

// Strict UTF-8 decoding: null or a malformed sequence gives the empty string.
std::wstring Utf8ToWString(const char* utf8);
// Unpaired surrogates become U+FFFD; stops at the input's first NUL.
std::string WStringToUtf8(const std::wstring& text);

// The data folder (the shell's application-data folder + "\Norqal", created when missing) in the
// ANSI code page, without a trailing backslash; empty when the shell cannot name the folder.
std::string GetUserDataDir();
