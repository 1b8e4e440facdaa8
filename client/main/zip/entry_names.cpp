#include "zip/entry_names.h"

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
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::wstring_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != L".") {
            if (IsOnlyDotsAndSpaces(segment)) return refuse(EntryNameCheck::kParent);
            segments.emplace_back(segment);
        }
        start = end + 1;
    }
    if (segments.empty()) return refuse(EntryNameCheck::kEmpty);
    if (!IsSeparator(name.back())) {
        path.file = std::move(segments.back());
        segments.pop_back();
    }
    path.folders = std::move(segments);
    return path;
}

}  // namespace nqx::client
