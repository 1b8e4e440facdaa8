/*
 * Derives the paths an import uses beside the data folder and gives the folder tools the apply
 * builds on. PlacesOf forms each path by adding a suffix to the data folder, except that the
 * staged tree sits under the data folder's own last segment inside the staged folder. RemoveTree
 * and ListTree walk folders recursively through FindMatches. CreateParents makes the ancestors of
 * a relative path, outermost first.
 */
#include "zip/import_places.h"

#include "files/file_io.h"

namespace nqx::client::import {
namespace {

using nqx::files::FolderMatch;
using nqx::files::JoinPath;

std::wstring LastSegment(const std::wstring& path) {
    // Either separator counts, and a path without one is its own last segment: "C:\x\Data" gives
    // "Data".
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool Entries(const std::wstring& folder, std::vector<FolderMatch>* out) {
    return nqx::files::FindMatches(JoinPath(folder, L"*"), out);
}

// Appends paths relative to the listing's top, each folder before what it holds, so walking
// folders in reverse meets children before their parents. Stops at the first folder that cannot be
// listed and keeps what was already appended.
bool ListBelow(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* files,
               std::vector<std::wstring>* folders) {
    std::vector<FolderMatch> entries;
    if (!Entries(folder, &entries)) return false;
    for (const FolderMatch& entry : entries) {
        const std::wstring relative = prefix.empty() ? entry.name : JoinPath(prefix, entry.name);
        if (!entry.isFolder) {
            files->push_back(relative);
            continue;
        }
        folders->push_back(relative);
        if (!ListBelow(JoinPath(folder, entry.name), relative, files, folders)) return false;
    }
    return true;
}

}  // namespace

Places PlacesOf(const std::wstring& dataFolder) {
    Places places;
    places.data = dataFolder;
    places.staged = dataFolder + L".import";
    // A data folder "...\Data" stages its tree in "...\Data.import\Data".
    places.root = JoinPath(places.staged, LastSegment(dataFolder));
    // Outside root, so no archive entry can carry its name.
    places.givenUp = places.root + L".given-up";
    places.partial = dataFolder + L".import.partial";
    places.aside = dataFolder + L".import.aside";
    places.journal = dataFolder + L".import.journal";
    places.journalPartial = places.journal + L".partial";
    places.rollback = dataFolder + L".import.rollback";
    places.added = dataFolder + L".import.added";
    places.created = dataFolder + L".import.created";
    return places;
}

// A missing folder counts as removed. Removal goes on past entries that fail, and the folder is
// still tried when it cannot be listed. The result is false when any entry or the folder itself
// stays.
bool RemoveTree(const std::wstring& folder) {
    if (!nqx::files::PathExists(folder)) return true;
    std::vector<FolderMatch> entries;
    bool removed = true;
    if (Entries(folder, &entries)) {
        for (const FolderMatch& entry : entries) {
            const std::wstring path = JoinPath(folder, entry.name);
            if (!(entry.isFolder ? RemoveTree(path) : nqx::files::RemoveFile(path))) removed = false;
        }
    }
    return nqx::files::RemoveEmptyFolder(folder) && removed;
}

bool ListTree(const std::wstring& folder, std::vector<std::wstring>* files,
              std::vector<std::wstring>* folders) {
    // Both lists are cleared first, so after a failure they hold only what was listed before it.
    files->clear();
    folders->clear();
    return ListBelow(folder, L"", files, folders);
}

bool CreateParents(const std::wstring& base, const std::wstring& relative) {
    // Each separator cuts off one ancestor, shortest first: for segments a, b, f it creates
    // base\a, then base\a\b. The last segment is taken as a file and never created.
    for (size_t cut = relative.find(nqx::files::kPathSeparator); cut != std::wstring::npos;
         cut = relative.find(nqx::files::kPathSeparator, cut + 1)) {
        if (!nqx::files::CreateFolder(JoinPath(base, relative.substr(0, cut)))) return false;
    }
    return true;
}

}  // namespace nqx::client::import
