// UTF-8 <-> wide text, the same on Windows (UTF-16 wchar_t) and on the host (UTF-32 wchar_t), so
// that the backup index's text fields and archive names convert alike in both builds.
#pragma once

#include <string>
#include <string_view>

namespace nqx::client {

// Invalid sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The longest prefix of utf8 that is at most maxBytes long and does not split a character.
std::string_view Utf8PrefixWithin(std::string_view utf8, size_t maxBytes);

}  // namespace nqx::client
