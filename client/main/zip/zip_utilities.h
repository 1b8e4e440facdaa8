// Packing a folder tree into a ZIP archive and unpacking one into a folder: the export and import
// of the client's data folder. Every archive handle and open entry is released by an owner, so each
// early return closes what was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "zip/archive_names.h"

namespace nqx::client {

enum class ZipError {
    kNone,
    kCannotOpenArchive,
    kNothingMatches,         // the search pattern of a folder to pack found nothing
    kCannotReadFile,         // a file to pack is gone or cannot be read
    kCannotWriteArchive,     // minizip failed to add an entry or to finish the archive
    kCannotReadArchive,      // a damaged archive or entry (short data or a CRC mismatch included)
    kUnsafeEntryName,        // an entry would land outside the target folder or on a device
    kEntryNameTooLong,       // longer than kMaxEntryNameBytes, or a segment the file system refuses
    kTooManyEntries,         // more than kMaxImportEntries
    kArchiveTooLarge,        // the entries declare more than kMaxImportBytes together
    kOverlappingEntries,     // two entries share data or a local header (a zip bomb's trick)
    kEntryOutsideTopFolder,  // UnzipFolderArchive: an entry outside the one folder it restores
    kCannotCreateFolder,
    kCannotWriteFile,
};

// What failed and on which entry or path, for the caller's message.
struct ZipReport {
    ZipError error = ZipError::kNone;
    std::wstring subject;
};

// What one import may write: far above any data folder, far below a full disk.
inline constexpr uint64_t kMaxImportEntries = 4096;
inline constexpr uint64_t kMaxImportBytes = uint64_t(256) << 20;

// Packs what pattern matches (a folder's path packs the folder itself as the top entry; "...\*"
// packs its content) into a new archive at zipPath. True when every entry was added.
bool ZipFolder(const std::wstring& pattern, const std::wstring& zipPath, ZipReport* report = nullptr);

// Adds what pattern matches, recursively, under prefix (ending in "/" or empty).
bool ZipAddFolder(zipFile zip, const std::wstring& prefix, const std::wstring& pattern,
                  ArchiveNameEncoding encoding, ZipReport* report = nullptr);

// Adds one file, or one folder entry when path is a folder (entryName then ends in "/").
bool ZipAddFile(zipFile zip, const std::wstring& entryName, const std::wstring& path,
                ArchiveNameEncoding encoding, ZipReport* report = nullptr);

// Extracts every entry below targetFolder (created when missing). Every entry's name, declared
// size and place in the archive is checked before anything is written, so a hostile archive
// (unsafe names, overlapping entries, more than the budgets) leaves the disk untouched. Every file
// is then written whole beside its place and checked (size, CRC) before the first one is moved
// there, so damaged data in any entry replaces no existing file (its folders may be created). True
// for an empty archive.
bool UnzipToFolder(const std::wstring& zipPath, const std::wstring& targetFolder,
                   ZipReport* report = nullptr);

// The import of a folder that ZipFolder exported: extracts into parentFolder only when every entry
// lies in topFolder (the folder's own name), so that an archive passed off as a backup cannot drop
// files elsewhere in parentFolder (the user's application-data folder). Nothing is written otherwise.
bool UnzipFolderArchive(const std::wstring& zipPath, const std::wstring& parentFolder,
                        const std::wstring& topFolder, ZipReport* report = nullptr);

// Extracts the archive's current entry below targetFolder. A file is written to a new temporary
// file beside its place (never one that existed before) and moved there only once exactly the
// declared size came out with the declared CRC, so a damaged entry never replaces a good file.
bool UnzipCurrentFile(unzFile archive, const std::wstring& targetFolder, ZipReport* report = nullptr);

}  // namespace nqx::client
