// Where an archive entry may land: its name split into folders and a file, or the reason it is
// refused. Names that would leave the target folder (absolute, a drive or stream, "..") never get
// as far as the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nqx::client {

// Longest entry name, in the archive's own bytes, that extraction accepts.
inline constexpr size_t kMaxEntryNameBytes = 260;

enum class EntryNameCheck {
    kOk,
    kEmpty,         // no name, or only separators and "." segments
    kAbsolute,      // starts with "/" or "\"
    kDrive,         // a ":" anywhere: a drive letter or an NTFS stream
    kParent,        // a ".." segment (or one of dots and spaces, which Windows reads the same way)
    kBadCharacter,  // a NUL, which would cut the path short
    kDeviceName,    // a segment that Windows opens as a device ("CON", "aux.txt", "NUL .auv")
};

struct EntryPath {
    EntryNameCheck check = EntryNameCheck::kOk;
    std::vector<std::wstring> folders;  // created in order below the target folder
    std::wstring file;                  // empty for an entry that is a folder (its name ends in a separator)
};

EntryPath ResolveEntryName(std::wstring_view name);

// Whether an accepted entry is the folder top or lies in it. Windows compares names the way its
// file system does, without regard to case.
bool IsUnderTopFolder(const EntryPath& path, std::wstring_view top);

}  // namespace nqx::client
