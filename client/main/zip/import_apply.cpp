// The apply of a staged import at start, all or nothing. Each file moves in two renames: the data
// folder's file to the rollback folder (or, where it has none, an empty mark made in the added
// folder), then the staged file into its place. A file's state is told by where it is (staged file
// still staged: not moved in; else moved in, with its old file in the rollback folder or its mark in
// the added folder), so the journal needs only the list of files, written before the first move;
// and without a journal that can be trusted the rollback and added folders themselves say what to
// put back. The folders the apply creates are marked in the created folder before they are made, so
// a rollback finds them on disk too.
#include <algorithm>
#include <set>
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

// An empty file at marks\relative.
bool Mark(const std::wstring& marks, const std::wstring& relative) {
    if (!import::CreateParents(marks, relative)) return false;
    nqx::files::OutputFile mark;
    return mark.Create(JoinPath(marks, relative), nqx::files::OutputFile::Mode::kAlways) && mark.Close();
}

// What an apply leaves beside the data folder besides its journal; true once all of it is gone.
bool ClearTraces(const Places& at) {
    bool cleared = true;
    for (const std::wstring* folder : {&at.rollback, &at.added, &at.created})
        if (!import::RemoveTree(*folder)) cleared = false;
    return cleared;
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

// The folders the apply made, as their marks on disk name them, go once empty again: each new
// branch from its deepest folder up (all of a branch is new); one that holds something stays.
void RemoveCreatedFolders(const Places& at) {
    std::vector<std::wstring> branches, markFolders;
    if (PathExists(at.created)) import::ListTree(at.created, &branches, &markFolders);
    for (const std::wstring& branch : branches) {
        const std::wstring top = JoinPath(at.data, branch);
        std::vector<std::wstring> files, folders;
        if (PathExists(top)) import::ListTree(top, &files, &folders);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            nqx::files::RemoveEmptyFolder(JoinPath(top, *folder));
        nqx::files::RemoveEmptyFolder(top);
    }
}

// Every file back after an apply that stopped, whatever the journal says: its list first, then
// whatever the rollback and added folders still hold (all of it when the journal is corrupt); then
// the folders it created. The rollback folder stays until every file in it is back.
bool RollBack(const Places& at, const Journal& journal, Stop* stop) {
    if (!PutBackAll(at, journal.files, stop) || !PutBackWhatTheDiskHolds(at, stop)) return false;
    RemoveCreatedFolders(at);
    ClearTraces(at);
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

// Creates the folders the data folder lacks (a parent before what it holds), each new branch marked
// before its first folder is made; then moves every file in. False at the first that stays, with
// the others still where they went.
bool MoveIn(const Places& at, const Journal& journal, const std::vector<std::wstring>& created, Stop* stop) {
    if (!nqx::files::CreateFolder(at.rollback) || !nqx::files::CreateFolder(at.added) ||
        !nqx::files::CreateFolder(at.created)) {
        *stop = {at.rollback, ImportObstacle::kCannotMove};
        return false;
    }
    const std::set<std::wstring> isCreated(created.begin(), created.end());
    for (const std::wstring& folder : created) {
        const size_t cut = folder.rfind(nqx::files::kPathSeparator);
        const bool branch = cut == std::wstring::npos || !isCreated.count(folder.substr(0, cut));
        if ((branch && !Mark(at.created, folder)) || !nqx::files::CreateFolder(JoinPath(at.data, folder))) {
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
                       : Mark(at.added, file)) ||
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

// The staged import out of the way in one rename, so that a cut leaves it whole or set aside.
bool SetAside(const Places& at) {
    const bool gone = !PathExists(at.staged) || nqx::files::RenameFolder(at.staged, at.aside);
    import::RemoveTree(at.aside);
    return gone;
}

bool MarkGivenUp(const Places& at) {
    if (PathExists(at.givenUp)) return true;
    nqx::files::OutputFile mark;
    return mark.Create(at.givenUp, nqx::files::OutputFile::Mode::kAlways) && mark.Close();
}

// A refused import, with the data folder whole again: kept, a later start would lay it over what
// was written meanwhile (and one whose journal stays would be taken for an apply cut short). So it
// is set aside or else marked given up; when neither can be done this start stops, before anything
// is written over the data folder it has just made whole again.
StagedImport GiveUp(const Places& at, ApplyReport* report, const Stop& stop) {
    ClearTraces(at);
    if (SetAside(at) || MarkGivenUp(at)) return Report(report, StagedImport::kRefused, stop, false);
    if (report) *report = {at.staged, ImportObstacle::kCannotGiveUp, true, PathExists(at.journal)};
    return StagedImport::kStuck;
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
    if (PathExists(at.journalPartial)) nqx::files::RemoveFile(at.journalPartial);

    Stop stop;
    if (PathExists(at.journal)) {
        // An apply cut short: every file back where it was, then the import is tried afresh. A
        // journal that cannot be trusted adds nothing to what the disk holds.
        Journal journal;
        const JournalRead read = import::ReadJournal(at.journal, &journal);
        if (read != JournalRead::kValid) journal = {};
        if (!RollBack(at, journal, &stop))
            return Report(report, StagedImport::kStuck, stop.path.empty() ? Stop{at.journal} : stop, true);
        // The data folder is whole again: the start goes on even when the journal stays, with the
        // import given up.
        if (!nqx::files::RemoveFile(at.journal)) {
            const ImportObstacle why = read == JournalRead::kUnreadable ? ImportObstacle::kUnreadableJournal
                                                                        : ImportObstacle::kCannotMove;
            return GiveUp(at, report, {at.journal, why});
        }
    }
    // Given up by an earlier start (told then): only discarded.
    if (PathExists(at.givenUp)) {
        ClearTraces(at);
        SetAside(at);
        return StagedImport::kNone;
    }
    if (!PathExists(at.staged)) {
        ClearTraces(at);
        return StagedImport::kNone;
    }
    // Left by an apply that went through; its files must not meet this one's.
    if (!ClearTraces(at)) return GiveUp(at, report, {at.rollback, ImportObstacle::kCannotMove});
    Journal journal;
    std::vector<std::wstring> folders;
    if (PathExists(at.root) && !import::ListTree(at.root, &journal.files, &folders))
        return GiveUp(at, report, {at.root, ImportObstacle::kCannotMove});
    if (!nqx::files::CreateFolder(at.data)) return GiveUp(at, report, {at.data, ImportObstacle::kCannotMove});
    if (!CheckTargets(at, journal.files, folders, &stop)) return GiveUp(at, report, stop);
    if (!import::WriteJournal(at.journal, at.journalPartial, journal))
        return GiveUp(at, report, {at.journal, ImportObstacle::kCannotMove});

    if (!MoveIn(at, journal, FoldersToCreate(at, folders), &stop)) {
        Stop back;
        if (!RollBack(at, journal, &back)) return Report(report, StagedImport::kStuck, back, true);
        nqx::files::RemoveFile(at.journal);  // one that stays is given up all the same
        return GiveUp(at, report, stop);
    }
    // The journal's removal is the moment the import holds; what follows is clearing up.
    if (!nqx::files::RemoveFile(at.journal)) {
        Stop back;
        if (!RollBack(at, journal, &back)) return Report(report, StagedImport::kStuck, back, true);
        return GiveUp(at, report, {at.journal, ImportObstacle::kCannotMove});
    }
    ClearTraces(at);
    import::RemoveTree(at.staged);
    return StagedImport::kApplied;
}

}  // namespace nqx::client
