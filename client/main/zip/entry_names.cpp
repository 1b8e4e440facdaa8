/*
 * Turns an archive entry name into folders and a file below the target folder, or the reason it is
 * refused. Rules on the whole name come first: empty, leading separator, NUL, colon. The name is
 * then split on either separator, skipping empty and "." segments and refusing dot-and-space
 * segments and device segments. IsUnderTopFolder compares only the first folder of an accepted
 * path.
 */
#include "zip/entry_names.h"

#include "files/file_io.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nqx::client {
namespace {

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// Windows drops trailing dots and spaces from a path segment, so "...", ".. " and the like walk
// up a level just as ".." does.
bool IsOnlyDotsAndSpaces(std::wstring_view segment) {
    return segment.find_first_not_of(L". ") == std::wstring_view::npos;
}

}  // namespace

EntryPath ResolveEntryName(std::wstring_view name) {
    EntryPath path;
    // Every refusal returns a path with no folders and no file, only the reason.
    const auto refuse = [&path](EntryNameCheck check) {
        path = {};
        path.check = check;
        return path;
    };
    if (name.empty()) return refuse(EntryNameCheck::kEmpty);
    if (IsSeparator(name.front())) return refuse(EntryNameCheck::kAbsolute);
    if (name.find(L'\0') != std::wstring_view::npos) return refuse(EntryNameCheck::kBadCharacter);
    if (name.find(L':') != std::wstring_view::npos) return refuse(EntryNameCheck::kDrive);

    std::vector<std::wstring> segments;
    size_t start = 0;
    // Using <= reads the segment after the last separator: "a/b" yields "a", then "b" from start
    // 2, then start 4 ends the loop.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::wstring_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != L".") {
            // Runs after "." is skipped, so a lone dot passes while "..", "..." and ". " are
            // refused.
            if (IsOnlyDotsAndSpaces(segment)) return refuse(EntryNameCheck::kParent);
            if (nqx::files::IsDeviceNameSegment(segment)) return refuse(EntryNameCheck::kDeviceName);
            segments.emplace_back(segment);
        }
        start = end + 1;
    }
    if (segments.empty()) return refuse(EntryNameCheck::kEmpty);
    // A trailing separator marks a folder entry: "a/b/" keeps both segments as folders and leaves
    // file empty.
    if (!IsSeparator(name.back())) {
        path.file = std::move(segments.back());
        segments.pop_back();
    }
    path.folders = std::move(segments);
    return path;
}

bool IsUnderTopFolder(const EntryPath& path, std::wstring_view top) {
    if (path.check != EntryNameCheck::kOk || path.folders.empty()) return false;  // a file at the top level
    const std::wstring& first = path.folders.front();
#ifdef _WIN32
    return ::CompareStringOrdinal(first.data(), static_cast<int>(first.size()), top.data(),
                                  static_cast<int>(top.size()), TRUE) == CSTR_EQUAL;
#else
    // Elsewhere the comparison is exact, case included.
    return first == top;
#endif
}

}  // namespace nqx::client
