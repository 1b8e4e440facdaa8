// Entry names as bytes in the archive. Names go in the ANSI code page with the UTF-8 flag clear,
// as other tools of the platform expect; a name that code page cannot hold goes in UTF-8 with the
// flag set, so that no character is lost. Reading honours the flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nqx::client {

// General-purpose flag bit: the entry's name and comment are UTF-8.
inline constexpr uint16_t kZipUtf8NameFlag = 0x0800;

enum class ArchiveNameEncoding {
    kAnsiCodePage,  // UTF-8 only for names the code page cannot hold
    kUtf8,
};

struct ArchiveName {
    std::string bytes;
    bool utf8 = false;
};

ArchiveName ToArchiveName(std::wstring_view name, ArchiveNameEncoding encoding);
std::wstring FromArchiveName(std::string_view bytes, bool utf8);

}  // namespace nqx::client
