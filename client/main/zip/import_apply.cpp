// The apply of a staged import at start, all or nothing. Each file moves in two renames: the data
// folder's file to the rollback folder (or, where it has none, an empty mark made in the added
// folder), then the staged file into its place. A file's state is told by where it is (staged file
// still staged: not moved in; else moved in, with its old file in the rollback folder or its mark in
// the added folder), so the journal needs only the list of files and created folders, written
// before the first move; and without a journal that can be trusted the rollback and added folders
// themselves say what to put back.
#include <algorithm>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "zip/data_import.h"
#include "zip/import_journal.h"
#include "zip/import_places.h"

namespace nqx::client {
namespace {

using import::Journal;
using import::JournalRead;
using import::Places;
using nqx::files::JoinPath;
using nqx::files::PathExists;

constexpr uint32_t kReadOnlyAttribute = 0x1;

struct Stop {
    std::wstring path;
    ImportObstacle obstacle = ImportObstacle::kNone;
};

bool MarkAdded(const Places& at, const std::wstring& file) {
    if (!import::CreateParents(at.added, file)) return false;
    nqx::files::OutputFile mark;
    return mark.Create(JoinPath(at.added, file), nqx::files::OutputFile::Mode::kAlways) && mark.Close();
}

// One file back where it was: the import's file to the staging folder, the data folder's own back in
// its place, its mark gone. Safe to run again after a cut, and on a file that never moved.
bool PutBack(const Places& at, const std::wstring& file, Stop* stop) {
    const std::wstring staged = JoinPath(at.root, file), target = JoinPath(at.data, file),
                       aside = JoinPath(at.rollback, file), mark = JoinPath(at.added, file);
    const bool movedIn = !PathExists(staged) && (PathExists(aside) || PathExists(mark));
    if (movedIn && PathExists(target) &&
        !(import::CreateParents(at.root, file) && nqx::files::RenameFile(target, staged))) {
        *stop = {target, ImportObstacle::kCannotMove};
        return false;
    }
    if (PathExists(aside) &&
        !(import::CreateParents(at.data, file) && nqx::files::RenameFile(aside, target))) {
        *stop = {aside, ImportObstacle::kCannotMove};
        return false;
    }
    if (PathExists(mark) && !nqx::files::RemoveFile(mark)) {
        *stop = {mark, ImportObstacle::kCannotMove};
        return false;
    }
    return true;
}

bool PutBackAll(const Places& at, const std::vector<std::wstring>& files, Stop* stop) {
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        if (!PutBack(at, *file, stop)) return false;
    return true;
}

// Every file the rollback and added folders still hold, as the disk has them.
bool PutBackWhatTheDiskHolds(const Places& at, Stop* stop) {
    for (const std::wstring* folder : {&at.rollback, &at.added}) {
        std::vector<std::wstring> files, folders;
        if (PathExists(*folder) && !import::ListTree(*folder, &files, &folders)) {
            *stop = {*folder, ImportObstacle::kCannotMove};
            return false;
        }
        if (!PutBackAll(at, files, stop)) return false;
    }
    return true;
}

// Folders the apply made go once empty again, the deepest first; one that holds something stays.
void RemoveCreatedFolders(const Places& at, const std::vector<std::wstring>& created) {
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        nqx::files::RemoveEmptyFolder(JoinPath(at.data, *folder));
}

// Every file back after an apply that stopped, whatever the journal says: its list first, then
// whatever the rollback and added folders still hold (all of it when the journal is corrupt). The
// rollback folder stays until every file in it is back; what is left of it then is empty folders.
bool RollBack(const Places& at, const Journal& journal, Stop* stop) {
    if (!PutBackAll(at, journal.files, stop) || !PutBackWhatTheDiskHolds(at, stop)) return false;
    RemoveCreatedFolders(at, journal.created);
    import::RemoveTree(at.rollback);
    import::RemoveTree(at.added);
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
bool MoveIn(const Places& at, const Journal& journal, Stop* stop) {
    if (!nqx::files::CreateFolder(at.rollback) || !nqx::files::CreateFolder(at.added)) {
        *stop = {at.rollback, ImportObstacle::kCannotMove};
        return false;
    }
    for (const std::wstring& folder : journal.created) {
        if (!nqx::files::CreateFolder(JoinPath(at.data, folder))) {
            *stop = {JoinPath(at.data, folder), ImportObstacle::kCannotMove};
            return false;
        }
    }
    for (const std::wstring& file : journal.files) {
        const std::wstring staged = JoinPath(at.root, file), target = JoinPath(at.data, file),
                           aside = JoinPath(at.rollback, file);
        // A folder that turned up since the check is never moved aside: on success the rollback
        // folder goes with all it holds.
        nqx::files::PathStamp stamp;
        const bool replaces = nqx::files::GetPathStamp(target, &stamp);
        if (replaces && stamp.isFolder) {
            *stop = {target, ImportObstacle::kFolderInTheWay};
            return false;
        }
        if (!import::CreateParents(at.data, file) ||
            !(replaces ? import::CreateParents(at.rollback, file) && nqx::files::RenameFile(target, aside)
                       : MarkAdded(at, file)) ||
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
    const bool kept = PathExists(at.staged) && !nqx::files::RenameFolder(at.staged, at.aside);
    import::RemoveTree(at.aside);
    import::RemoveTree(at.rollback);
    import::RemoveTree(at.added);
    return Report(report, StagedImport::kRefused, stop, kept);
}

// The folders the archive holds that the data folder does not have yet.
std::vector<std::wstring> FoldersToCreate(const Places& at, const std::vector<std::wstring>& folders) {
    std::vector<std::wstring> created;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(created),
                 [&at](const std::wstring& folder) { return !PathExists(JoinPath(at.data, folder)); });
    return created;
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

    Stop stop;
    if (PathExists(at.journal)) {
        // An apply cut short: every file back where it was, then the import is tried afresh. A
        // journal that cannot be trusted adds nothing to what the disk holds.
        Journal journal;
        const JournalRead read = import::ReadJournal(at.journal, &journal);
        if (read != JournalRead::kValid) journal = {};
        if (!RollBack(at, journal, &stop))
            return Report(report, StagedImport::kStuck, stop.path.empty() ? Stop{at.journal} : stop, true);
        // The data folder is whole again: the start goes on even when the journal stays. The
        // import is given up then, so that no later start lays it over what this run writes.
        if (!nqx::files::RemoveFile(at.journal)) {
            const ImportObstacle why = read == JournalRead::kUnreadable ? ImportObstacle::kUnreadableJournal
                                                                        : ImportObstacle::kCannotMove;
            return Refuse(at, report, {at.journal, why});
        }
    }
    if (!PathExists(at.staged)) {
        import::RemoveTree(at.rollback);
        import::RemoveTree(at.added);
        return StagedImport::kNone;
    }
    // Left by an apply that went through; its files must not meet this one's.
    if (!import::RemoveTree(at.rollback) || !import::RemoveTree(at.added))
        return Refuse(at, report, {at.rollback, ImportObstacle::kCannotMove});
    Journal journal;
    std::vector<std::wstring> folders;
    if (PathExists(at.root) && !import::ListTree(at.root, &journal.files, &folders))
        return Refuse(at, report, {at.root, ImportObstacle::kCannotMove});
    if (!nqx::files::CreateFolder(at.data)) return Refuse(at, report, {at.data, ImportObstacle::kCannotMove});
    if (!CheckTargets(at, journal.files, folders, &stop)) return Refuse(at, report, stop);
    journal.created = FoldersToCreate(at, folders);
    if (!import::WriteJournal(at.journal, journal))
        return Refuse(at, report, {at.journal, ImportObstacle::kCannotMove});

    if (!MoveIn(at, journal, &stop)) {
        Stop back;
        if (!RollBack(at, journal, &back)) return Report(report, StagedImport::kStuck, back, true);
        // Without the journal a start would apply the staged import again: keep it so.
        if (!nqx::files::RemoveFile(at.journal)) return Report(report, StagedImport::kRefused, stop, true);
        return Refuse(at, report, stop);
    }
    // The journal's removal is the moment the import holds; what follows is clearing up.
    if (!nqx::files::RemoveFile(at.journal)) {
        Stop back;
        if (!RollBack(at, journal, &back)) return Report(report, StagedImport::kStuck, back, true);
        return Report(report, StagedImport::kRefused, {at.journal, ImportObstacle::kCannotMove}, true);
    }
    import::RemoveTree(at.rollback);
    import::RemoveTree(at.added);
    import::RemoveTree(at.staged);
    return StagedImport::kApplied;
}

}  // namespace nqx::client
