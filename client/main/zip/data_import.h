// The import of an exported data folder, in effect from the client's next start. The running
// client keeps what it read of the old files and writes it back before it ends (token settings,
// the backup index, login information), so the archive is unpacked into a staging folder beside
// the data folder and moved over it when the client starts, before anything reads the folder.
//
// Beside the data folder "<data>" (import::PlacesOf names them all):
//   <data>.import.partial   an archive being unpacked; never applied
//   <data>.import           the staged import, only ever a whole one; never applied once it holds
//                           the mark "<name>.given-up" beside its copy of the data folder "<name>"
//   <data>.import.aside     an earlier staged import set aside (or one given up); never applied
//   <data>.import.journal   the list of files an apply is moving; present only while it runs
//                           (written as "<data>.import.journal.partial" first)
//   <data>.import.rollback  the data folder's files the apply moved aside
//   <data>.import.added     an empty mark for each file the apply adds where the data folder had none
//   <data>.import.created   an empty mark for each folder the apply creates where the data folder
//                           has its parent (what it creates below that is new too)
// A start discards the partial folder and journal and the set-aside folder; a journal left by an apply that
// was cut short is rolled back before anything else, so the data folder is never left a mix. The
// rollback takes the rollback folder and the marks as they lie on disk, so a journal that is corrupt
// (or lists too little) still puts every file back and removes the folders the apply created; its
// own lines are never trusted to lead outside the data folder. A journal that cannot be removed
// gives the import up for good: set aside, or else marked given up.
#pragma once

#include <string>

#include "zip/zip_utilities.h"

namespace nqx::client {

// "<dataFolder>.import": beside the data folder, so that an export never packs it.
std::wstring StagedImportFolder(const std::wstring& dataFolder);
// A staged import that a start will apply (not one given up).
bool HasStagedImport(const std::wstring& dataFolder);

// Checks and unpacks the archive as UnzipFolderArchive does (every entry inside the data folder's
// own top entry), then puts it in place of an import staged before. The earlier one is touched only
// once the new one is whole: when this fails, an earlier import is still staged whole, or (when it
// could not be put back) nothing is staged.
bool StageDataImport(const std::wstring& zipPath, const std::wstring& dataFolder,
                     ZipReport* report = nullptr);

enum class StagedImport {
    kNone,     // nothing staged
    kApplied,  // every staged file took its place
    kRefused,  // a file stayed: the data folder is as it was
    kStuck,    // a file could not be put back: the data folder must not be used until the next start
};

enum class ImportObstacle {
    kNone,
    kFolderInTheWay,  // a folder where the archive has a file
    kFileInTheWay,    // a file where the archive has a folder
    kReadOnly,
    kHeld,               // open in another program without sharing delete
    kCannotMove,         // the move itself failed
    kUnreadableJournal,  // the journal of an apply cut short can be neither read nor removed
    kCannotGiveUp,       // kStuck: the staged import can be neither set aside nor marked given up
                         // (ApplyReport::journalStays: nor the journal removed)
};

struct ApplyReport {
    std::wstring stayed;  // the file that stayed (or could not be put back)
    ImportObstacle obstacle = ImportObstacle::kNone;
    // After kStuck: the staged import stays for the next start. A refused one is always given up.
    bool stagedKept = false;
    // After kCannotGiveUp: the journal could not be removed either (an import refused before its
    // journal was written leaves none).
    bool journalStays = false;
};

// Checks every target first (no folder in the way, not read-only, not held), then moves each
// staged file over its place while the file it replaces goes to the rollback folder; any failure
// puts every file back. Files the archive does not hold stay as they are. A refused import is given
// up for good (set aside, or else marked given up; when neither can be done the start is kStuck).
StagedImport ApplyStagedImport(const std::wstring& dataFolder, ApplyReport* report = nullptr);

}  // namespace nqx::client
