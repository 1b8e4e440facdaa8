// The apply of a staged import at start, all or nothing. Each file moves in two renames: the data
// folder's file to the rollback folder, then the staged file into its place. A file's state is told
// by where it is (staged file still staged: not moved in; else moved in, its old file, if any, in the
// rollback folder), so the journal needs only the list of files, written before the first move.
#include <algorithm>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "text/utf8.h"
#include "zip/data_import.h"
#include "zip/import_places.h"

namespace nqx::client {
namespace {

using import::Places;
using nqx::files::JoinPath;
using nqx::files::PathExists;

// Bounds the journal's read: the archive's own bounds on its entries, with room for long names.
constexpr size_t kMaxJournalBytes = size_t(kMaxImportEntries) * 4 * nqx::files::kMaxPathSegment * 4;
constexpr uint32_t kReadOnlyAttribute = 0x1;

struct Stop {
    std::wstring path;
    ImportObstacle obstacle = ImportObstacle::kNone;
};

// Written whole beside its name and renamed to it, under a name of its own that a start discards.
bool WriteJournal(const Places& at, const std::vector<std::wstring>& files) {
    std::string text;
    for (const std::wstring& file : files) text += nqx::text::WideToUtf8(file) + '\n';
    const std::wstring partial = at.journal + L".partial";
    bool written = false;
    {
        nqx::files::OutputFile out;
        written = out.Create(partial, nqx::files::OutputFile::Mode::kAlways) &&
                  out.Write(text.data(), text.size()) && out.Close();
    }
    if (written && nqx::files::RenameFile(partial, at.journal)) return true;
    nqx::files::RemoveFile(partial);
    return false;
}

bool ReadJournal(const Places& at, std::vector<std::wstring>* files) {
    const auto bytes = nqx::files::ReadFileBounded(at.journal, kMaxJournalBytes);
    if (!bytes) return false;
    const std::string text(bytes->begin(), bytes->end());
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            files->push_back(nqx::text::Utf8ToWide(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

// Puts every file of the list back: the import's file to the staging folder, the data folder's
// own back in its place. Safe to run again after a cut, and on files that never moved.
bool RollBack(const Places& at, const std::vector<std::wstring>& files, Stop* stop) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        const std::wstring staged = JoinPath(at.root, *file), target = JoinPath(at.data, *file),
                           aside = JoinPath(at.rollback, *file);
        if (!PathExists(staged) && PathExists(target) &&
            !(import::CreateParents(at.root, *file) && nqx::files::RenameFile(target, staged))) {
            *stop = {target, ImportObstacle::kCannotMove};
            return false;
        }
        if (PathExists(aside) && !nqx::files::RenameFile(aside, target)) {
            *stop = {aside, ImportObstacle::kCannotMove};
            return false;
        }
    }
    return true;
}

// Every target checked before anything moves, so that the common obstacles stop the apply while
// nothing has changed.
bool CheckTargets(const Places& at, const std::vector<std::wstring>& files,
                  const std::vector<std::wstring>& folders, Stop* stop) {
    nqx::files::PathStamp stamp;
    for (const std::wstring& folder : folders) {
        const std::wstring target = JoinPath(at.data, folder);
        if (nqx::files::GetPathStamp(target, &stamp) && !stamp.isFolder) {
            *stop = {target, ImportObstacle::kFileInTheWay};
            return false;
        }
    }
    for (const std::wstring& file : files) {
        const std::wstring target = JoinPath(at.data, file), staged = JoinPath(at.root, file);
        // Parents the archive lists no folder entry for.
        for (size_t cut = file.find(nqx::files::kPathSeparator); cut != std::wstring::npos;
             cut = file.find(nqx::files::kPathSeparator, cut + 1)) {
            const std::wstring parent = JoinPath(at.data, file.substr(0, cut));
            if (nqx::files::GetPathStamp(parent, &stamp) && !stamp.isFolder) {
                *stop = {parent, ImportObstacle::kFileInTheWay};
                return false;
            }
        }
        if (nqx::files::IsFileHeld(staged)) {
            *stop = {staged, ImportObstacle::kHeld};
            return false;
        }
        if (!nqx::files::GetPathStamp(target, &stamp)) continue;
        if (stamp.isFolder)
            *stop = {target, ImportObstacle::kFolderInTheWay};
        else if (stamp.attributes & kReadOnlyAttribute)
            *stop = {target, ImportObstacle::kReadOnly};
        else if (nqx::files::IsFileHeld(target))
            *stop = {target, ImportObstacle::kHeld};
        else
            continue;
        return false;
    }
    return true;
}

// Moves every file in; false at the first that stays, with the others still where they went.
bool MoveIn(const Places& at, const std::vector<std::wstring>& files,
            const std::vector<std::wstring>& folders, Stop* stop) {
    if (!nqx::files::CreateFolder(at.rollback)) {
        *stop = {at.rollback, ImportObstacle::kCannotMove};
        return false;
    }
    for (const std::wstring& folder : folders) {
        if (!nqx::files::CreateFolder(JoinPath(at.data, folder))) {
            *stop = {JoinPath(at.data, folder), ImportObstacle::kCannotMove};
            return false;
        }
    }
    for (const std::wstring& file : files) {
        const std::wstring staged = JoinPath(at.root, file), target = JoinPath(at.data, file),
                           aside = JoinPath(at.rollback, file);
        if (!import::CreateParents(at.data, file) || !import::CreateParents(at.rollback, file) ||
            (PathExists(target) && !nqx::files::RenameFile(target, aside)) ||
            !nqx::files::RenameFile(staged, target)) {
            *stop = {target, ImportObstacle::kCannotMove};
            return false;
        }
    }
    return true;
}

StagedImport Report(ApplyReport* report, StagedImport result, const Stop& stop, bool kept) {
    if (report) *report = {stop.path, stop.obstacle, kept};
    return result;
}

// A refused import with the data folder whole again: given up (set aside, then removed), unless
// even that fails, when it stays for the next start.
StagedImport Refuse(const Places& at, ApplyReport* report, const Stop& stop) {
    const bool setAside = nqx::files::RenameFolder(at.staged, at.aside);
    import::RemoveTree(at.aside);
    import::RemoveTree(at.rollback);
    return Report(report, StagedImport::kRefused, stop, !setAside);
}

}  // namespace

StagedImport ApplyStagedImport(const std::wstring& dataFolder, ApplyReport* report) {
    if (report) *report = {};
    if (dataFolder.empty()) return StagedImport::kNone;
    const Places at = import::PlacesOf(dataFolder);
    // Never agreed to, or given up.
    import::RemoveTree(at.partial);
    import::RemoveTree(at.aside);
    if (nqx::files::PathExists(at.journal + L".partial")) nqx::files::RemoveFile(at.journal + L".partial");

    std::vector<std::wstring> files, folders;
    Stop stop;
    if (PathExists(at.journal)) {
        // An apply cut short: every file back where it was, then the import is tried afresh.
        if (!ReadJournal(at, &files)) return Report(report, StagedImport::kStuck, {at.journal}, true);
        if (!RollBack(at, files, &stop) || !nqx::files::RemoveFile(at.journal))
            return Report(report, StagedImport::kStuck, stop.path.empty() ? Stop{at.journal} : stop, true);
    }
    if (!PathExists(at.staged)) {
        import::RemoveTree(at.rollback);
        return StagedImport::kNone;
    }
    // Left by an apply that went through; its files must not meet this one's.
    if (!import::RemoveTree(at.rollback))
        return Refuse(at, report, {at.rollback, ImportObstacle::kCannotMove});
    if (PathExists(at.root) && !import::ListTree(at.root, &files, &folders))
        return Refuse(at, report, {at.root, ImportObstacle::kCannotMove});
    if (!nqx::files::CreateFolder(at.data)) return Refuse(at, report, {at.data, ImportObstacle::kCannotMove});
    if (!CheckTargets(at, files, folders, &stop)) return Refuse(at, report, stop);
    if (!WriteJournal(at, files)) return Refuse(at, report, {at.journal, ImportObstacle::kCannotMove});

    if (!MoveIn(at, files, folders, &stop)) {
        Stop back;
        if (!RollBack(at, files, &back)) return Report(report, StagedImport::kStuck, back, true);
        // Without the journal a start would apply the staged import again: keep it so.
        if (!nqx::files::RemoveFile(at.journal)) return Report(report, StagedImport::kRefused, stop, true);
        return Refuse(at, report, stop);
    }
    // The journal's removal is the moment the import holds; what follows is clearing up.
    if (!nqx::files::RemoveFile(at.journal)) {
        Stop back;
        if (!RollBack(at, files, &back)) return Report(report, StagedImport::kStuck, back, true);
        return Report(report, StagedImport::kRefused, {at.journal, ImportObstacle::kCannotMove}, true);
    }
    import::RemoveTree(at.rollback);
    import::RemoveTree(at.staged);
    return StagedImport::kApplied;
}

}  // namespace nqx::client
