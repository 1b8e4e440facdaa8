// Writing one value of an INI ("profile") file as WritePrivateProfileString does, but through an
// atomic replace of the whole file, so that a write cut at any step leaves the file as it was or
// as it is meant to be, never empty or half written. The file keeps its text encoding: UTF-16 when
// it starts with the UTF-16 mark, else the ANSI code page (a new file is ANSI, as the system
// writes one). Readers go on using GetPrivateProfileString.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nqx::files {

// Sets key=value in [section] (names compared without regard to case), adding the section at the
// end and the key at the end of its section when missing. False when the file cannot be read
// (larger than 1 MiB included) or replaced, or a name or the value holds a line break.
bool WriteProfileValue(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                       std::wstring_view value);

struct ProfileEntry {
    std::wstring_view section;
    std::wstring_view key;
    std::wstring_view value;
};
// Several values in one replace of the file, each set as WriteProfileValue sets it, in order; a
// name or value with a line break refuses them all and leaves the file as it was.
bool WriteProfileValues(const std::wstring& path, std::span<const ProfileEntry> entries);

}  // namespace nqx::files
