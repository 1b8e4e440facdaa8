#include "zip/archive_names.h"

#include <algorithm>

#include "text/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include "text/code_page.h"
#endif

namespace nqx::client {

using namespace nqx::text;
namespace {

bool IsAscii(std::wstring_view name) {
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x80; });
}

ArchiveName Utf8Name(std::wstring_view name) {
    return {WideToUtf8(name), true};
}

#ifdef _WIN32
// The name in the ANSI code page, or nothing when a character has no exact form there.
bool ToAnsiCodePage(std::wstring_view name, std::string* out) {
    if (::GetACP() == CP_UTF8) return false;
    std::optional<std::string> ansi = WideToCodePageStrict(name, CP_ACP);
    if (!ansi) return false;
    *out = std::move(*ansi);
    return true;
}
#endif

}  // namespace

ArchiveName ToArchiveName(std::wstring_view name, ArchiveNameEncoding encoding) {
    if (IsAscii(name)) return {WideToUtf8(name), false};
    if (encoding == ArchiveNameEncoding::kUtf8) return Utf8Name(name);
#ifdef _WIN32
    ArchiveName ansi;
    if (ToAnsiCodePage(name, &ansi.bytes)) return ansi;
#endif
    // The host's narrow text is UTF-8 already; saying so lets every reader decode it.
    return Utf8Name(name);
}

std::wstring FromArchiveName(std::string_view bytes, bool utf8) {
#ifdef _WIN32
    if (!utf8) return CodePageToWide(bytes, CP_ACP);
#endif
    (void)utf8;
    return Utf8ToWide(bytes);
}

}  // namespace nqx::client
