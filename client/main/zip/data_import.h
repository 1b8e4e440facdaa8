// The import of an exported data folder, in effect from the client's next start. The running
// client keeps what it read of the old files and writes it back before it ends (token settings,
// the backup index, login information), so the archive is unpacked into a staging folder beside
// the data folder and moved over it when the client starts, before anything reads the folder.
#pragma once

#include <string>

#include "zip/zip_utilities.h"

namespace nqx::client {

// "<dataFolder>.import": beside the data folder, so that an export never packs it.
std::wstring StagedImportFolder(const std::wstring& dataFolder);

// Checks and unpacks the archive as UnzipFolderArchive does (every entry inside the data folder's
// own top entry) into the staging folder, replacing an import staged before. Nothing is staged
// when it fails.
bool StageDataImport(const std::wstring& zipPath, const std::wstring& dataFolder,
                     ZipReport* report = nullptr);

enum class StagedImport { kNone, kApplied, kIncomplete };

// Moves every staged file over its place in the data folder (folders created as needed), then
// removes the staging folder. Files the archive does not hold stay as they are. A file that cannot
// be moved keeps the rest staged for the next start.
StagedImport ApplyStagedImport(const std::wstring& dataFolder);

}  // namespace nqx::client
