// UTF-8 <-> wide text, the same on Windows (UTF-16 wchar_t) and on the host (UTF-32 wchar_t), so
// that text fields and file names convert alike in both builds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::text {

// Invalid sequences (bad or missing continuation bytes, overlong forms, encoded surrogates, code
// points above U+10FFFF) become U+FFFD, one per byte that cannot start a character.
std::wstring Utf8ToWide(std::string_view utf8);
// The same decoding, but nullopt at the first invalid sequence: for text that must be exact.
std::optional<std::wstring> Utf8ToWideStrict(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The longest prefix of utf8 that is at most maxBytes long and does not split a character.
std::string_view Utf8PrefixWithin(std::string_view utf8, size_t maxBytes);

}  // namespace nqx::text
