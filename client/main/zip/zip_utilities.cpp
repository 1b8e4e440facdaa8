#include "zip/zip_utilities.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <zlib.h>

#include "base/unique_resource.h"
#include "files/file_io.h"
#include "zip/empty_archive.h"
#include "zip/entry_names.h"
#include "zip/minizip_owners.h"

namespace nqx::client {

using namespace nqx::files;
namespace {

constexpr int kDeflateLevel = 9;
constexpr int kRawDeflateWindowBits = -15;
constexpr int kDeflateMemoryLevel = 8;
constexpr uLong kVersionMadeByDos = 0;
constexpr size_t kCopyChunk = 4096;
constexpr uLong kZipEncryptedFlag = 1;
// The temporary file is "<name>.nqxpart", or "<name>.<n>.nqxpart" when that exists.
constexpr wchar_t kPartSuffix[] = L".nqxpart";
constexpr int kMaxPartAlternatives = 9;
constexpr size_t kLongestPartSuffix = 2 + (sizeof kPartSuffix / sizeof kPartSuffix[0] - 1);
// The smallest local header: an entry's data starts at least this far after the end of the one before.
constexpr uint64_t kLocalHeaderBytes = 30;

bool Fail(ZipReport* report, ZipError error, std::wstring subject) {
    if (report) *report = {error, std::move(subject)};
    return false;
}

struct Walk {
    zipFile zip;
    ArchiveNameEncoding encoding;
    std::wstring skipPath;  // the archive being written, when it lies inside the packed tree
    ZipReport* report;
};

bool AddMatches(const Walk& walk, const std::wstring& prefix, const std::wstring& pattern) {
    std::vector<FolderMatch> matches;
    if (!FindMatches(pattern, &matches)) return Fail(walk.report, ZipError::kNothingMatches, pattern);
    const size_t cut = pattern.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut);
    for (const FolderMatch& match : matches) {
        const std::wstring path = folder.empty() ? match.name : JoinPath(folder, match.name);
        if (path == walk.skipPath) continue;
        if (match.isFolder) {
            const std::wstring entry = prefix + match.name + L"/";
            if (!ZipAddFile(walk.zip, entry, path, walk.encoding, walk.report) ||
                !AddMatches(walk, entry, JoinPath(path, L"*")))
                return false;
        } else if (!ZipAddFile(walk.zip, prefix + match.name, path, walk.encoding, walk.report)) {
            return false;
        }
    }
    return true;
}

struct CurrentEntry {
    std::wstring name;
    EntryPath path;
    uint32_t dosDateTime = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    bool encrypted = false;
};

bool ReadCurrentEntry(unzFile archive, CurrentEntry* entry, ZipReport* report) {
    unz_file_info64 info;
    char name[kMaxEntryNameBytes + 1] = {};
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail(report, ZipError::kCannotReadArchive, {});
    const bool utf8 = (info.flag & kZipUtf8NameFlag) != 0;
    if (info.size_filename > kMaxEntryNameBytes)
        return Fail(report, ZipError::kEntryNameTooLong, FromArchiveName({name, kMaxEntryNameBytes}, utf8));
    entry->name = FromArchiveName({name, static_cast<size_t>(info.size_filename)}, utf8);
    entry->path = ResolveEntryName(entry->name);
    entry->dosDateTime = static_cast<uint32_t>(info.dosDate);
    entry->crc = static_cast<uint32_t>(info.crc);
    entry->size = info.uncompressed_size;
    entry->compressedSize = info.compressed_size;
    entry->encrypted = (info.flag & kZipEncryptedFlag) != 0;
    if (entry->path.check != EntryNameCheck::kOk)
        return Fail(report, ZipError::kUnsafeEntryName, entry->name);
    return true;
}

// Every segment must fit the file system, the file's temporary name included, so that a long
// name fails before the first file is written rather than halfway through.
bool SegmentsFit(const EntryPath& path) {
    for (const std::wstring& folder : path.folders) {
        if (folder.size() > kMaxPathSegment) return false;
    }
    return path.file.empty() || path.file.size() + kLongestPartSuffix <= kMaxPathSegment;
}

// Where an entry's data lies in the archive file.
struct DataSpan {
    uint64_t start = 0;
    uint64_t size = 0;
    const std::wstring* name = nullptr;
};

bool LocateData(unzFile archive, const CurrentEntry& entry, DataSpan* span) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    span->start = unzGetCurrentFileZStreamPos64(archive);
    span->size = entry.compressedSize;
    span->name = &entry.name;
    unzCloseCurrentFile(archive);
    return true;
}

// The first entry whose data begins before the data and local header of the one before it end:
// entries that share a local header or overlap would write the same bytes many times over.
const DataSpan* FindOverlap(std::vector<DataSpan> spans, std::vector<DataSpan>* sorted) {
    std::sort(spans.begin(), spans.end(),
              [](const DataSpan& a, const DataSpan& b) { return a.start < b.start; });
    *sorted = std::move(spans);
    for (size_t i = 1; i < sorted->size(); ++i) {
        const DataSpan& before = (*sorted)[i - 1];
        const DataSpan& next = (*sorted)[i];
        if (before.size > next.start || next.start - before.size < before.start + kLocalHeaderBytes)
            return &next;
    }
    return nullptr;
}

// A new temporary file beside finalPath; an existing file of any of its names is left alone.
bool CreatePartFile(const std::wstring& finalPath, OutputFile* output, std::wstring* partPath) {
    for (int n = 0; n <= kMaxPartAlternatives; ++n) {
        *partPath = finalPath + (n == 0 ? std::wstring() : L"." + std::to_wstring(n)) + kPartSuffix;
        bool existed = false;
        if (output->Create(*partPath, OutputFile::Mode::kNew, &existed)) return true;
        if (!existed) break;
    }
    partPath->clear();
    return false;
}

bool GoToEntry(unzFile archive, uint64_t index) {
    return (index == 0 ? unzGoToFirstFile(archive) : unzGoToNextFile(archive)) == UNZ_OK;
}

}  // namespace

bool ZipFolder(const std::wstring& pattern, const std::wstring& zipPath, ZipReport* report) {
    UniqueZip zip(OpenZipForWriting(zipPath));
    if (!zip) return Fail(report, ZipError::kCannotOpenArchive, zipPath);
    if (!AddMatches({zip.get(), ArchiveNameEncoding::kAnsiCodePage, zipPath, report}, L"", pattern))
        return false;
    // The central directory is written here: an archive is complete only when this succeeds.
    if (zipClose(zip.release(), nullptr) != ZIP_OK)
        return Fail(report, ZipError::kCannotWriteArchive, zipPath);
    return true;
}

bool ZipAddFolder(zipFile zip, const std::wstring& prefix, const std::wstring& pattern,
                  ArchiveNameEncoding encoding, ZipReport* report) {
    return AddMatches({zip, encoding, {}, report}, prefix, pattern);
}

bool ZipAddFile(zipFile zip, const std::wstring& entryName, const std::wstring& path,
                ArchiveNameEncoding encoding, ZipReport* report) {
    PathStamp stamp;
    if (!GetPathStamp(path, &stamp)) return Fail(report, ZipError::kCannotReadFile, path);
    InputFile input;
    if (!stamp.isFolder && !input.Open(path)) return Fail(report, ZipError::kCannotReadFile, path);

    zip_fileinfo info{};
    info.dosDate = stamp.dosDateTime;
    info.internal_fa = 0;
    info.external_fa = stamp.attributes;
    const ArchiveName name = ToArchiveName(entryName, encoding);
    // An archive that its own import would refuse is no export.
    if (name.bytes.size() > kMaxEntryNameBytes) return Fail(report, ZipError::kEntryNameTooLong, entryName);
    if (zipOpenNewFileInZip4_64(zip, name.bytes.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                kDeflateLevel, 0, kRawDeflateWindowBits, kDeflateMemoryLevel,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeByDos,
                                name.utf8 ? kZipUtf8NameFlag : 0, 0) != ZIP_OK)
        return Fail(report, ZipError::kCannotWriteArchive, entryName);
    ScopeExit closeEntry([zip] { zipCloseFileInZip(zip); });

    if (!stamp.isFolder) {
        uint8_t chunk[kCopyChunk];
        for (;;) {
            size_t got = 0;
            if (!input.Read(chunk, sizeof chunk, &got)) return Fail(report, ZipError::kCannotReadFile, path);
            if (got == 0) break;
            if (zipWriteInFileInZip(zip, chunk, static_cast<unsigned>(got)) != ZIP_OK)
                return Fail(report, ZipError::kCannotWriteArchive, entryName);
        }
    }
    closeEntry.Dismiss();
    if (zipCloseFileInZip(zip) != ZIP_OK) return Fail(report, ZipError::kCannotWriteArchive, entryName);
    return true;
}

namespace {

// An entry written whole to a new temporary file beside its place; the file is removed unless it
// was moved there.
class StagedFile {
public:
    StagedFile(std::wstring partPath, std::wstring finalPath)
        : partPath_(std::move(partPath)), finalPath_(std::move(finalPath)) {}
    StagedFile(StagedFile&& other) noexcept
        : partPath_(std::exchange(other.partPath_, {})), finalPath_(std::move(other.finalPath_)) {}
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile() {
        if (!partPath_.empty()) RemoveFile(partPath_);
    }

    bool MoveIntoPlace(ZipReport* report) {
        if (!RenameFileReplacing(partPath_, finalPath_))
            return Fail(report, ZipError::kCannotWriteFile, finalPath_);
        partPath_.clear();
        return true;
    }

private:
    std::wstring partPath_;
    std::wstring finalPath_;
};

// Writes the archive's current entry to a new temporary file beside its place (never one that
// existed before), kept only when exactly the declared size came out with the declared CRC. A
// folder entry creates its folder and stages nothing.
bool StageCurrentFile(unzFile archive, const std::wstring& targetFolder, ZipReport* report,
                      std::optional<StagedFile>* staged) {
    CurrentEntry entry;
    if (!ReadCurrentEntry(archive, &entry, report)) return false;
    std::wstring folder = targetFolder;
    for (const std::wstring& segment : entry.path.folders) {
        folder = JoinPath(folder, segment);
        if (!CreateFolder(folder)) return Fail(report, ZipError::kCannotCreateFolder, folder);
    }
    if (entry.path.file.empty()) return true;

    if (!SegmentsFit(entry.path)) return Fail(report, ZipError::kEntryNameTooLong, entry.name);
    if (entry.encrypted) return Fail(report, ZipError::kCannotReadArchive, entry.name);

    if (unzOpenCurrentFile(archive) != UNZ_OK) return Fail(report, ZipError::kCannotReadArchive, entry.name);
    ScopeExit closeEntry([archive] { unzCloseCurrentFile(archive); });
    const std::wstring finalPath = JoinPath(folder, entry.path.file);
    std::wstring partPath;
    OutputFile output;
    if (!CreatePartFile(finalPath, &output, &partPath))
        return Fail(report, ZipError::kCannotWriteFile, finalPath);
    StagedFile part(partPath, finalPath);
    // Declared after the part, so on an early return the file is closed before it is removed.
    ScopeExit closeFirst([&output] { output.Close(); });

    // minizip checks the CRC only when the whole declared size was read, and stops quietly when the
    // deflate data ends early: the size and the CRC are checked here, whatever minizip makes of them.
    uint8_t chunk[16384];
    uint64_t written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const int got = unzReadCurrentFile(archive, chunk, sizeof chunk);
        if (got < 0) return Fail(report, ZipError::kCannotReadArchive, entry.name);
        if (got == 0) break;
        written += static_cast<unsigned>(got);
        if (written > entry.size) return Fail(report, ZipError::kCannotReadArchive, entry.name);
        crc = crc32(crc, chunk, static_cast<uInt>(got));
        if (!output.Write(chunk, static_cast<size_t>(got)))
            return Fail(report, ZipError::kCannotWriteFile, finalPath);
    }
    if (written != entry.size || static_cast<uint32_t>(crc) != entry.crc)
        return Fail(report, ZipError::kCannotReadArchive, entry.name);
    closeEntry.Dismiss();
    if (unzCloseCurrentFile(archive) != UNZ_OK) return Fail(report, ZipError::kCannotReadArchive, entry.name);
    if (!output.SetDosTime(entry.dosDateTime) || !output.Close())
        return Fail(report, ZipError::kCannotWriteFile, finalPath);
    staged->emplace(std::move(part));
    return true;
}

bool Unzip(const std::wstring& zipPath, const std::wstring& targetFolder, const std::wstring& onlyUnder,
           ZipReport* report) {
    UniqueUnzip archive(OpenZipForReading(zipPath));
    if (!archive) {
        if (!IsEmptyArchiveFile(zipPath)) return Fail(report, ZipError::kCannotOpenArchive, zipPath);
        if (!CreateFolder(targetFolder)) return Fail(report, ZipError::kCannotCreateFolder, targetFolder);
        return true;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK)
        return Fail(report, ZipError::kCannotReadArchive, zipPath);

    if (global.number_entry > kMaxImportEntries) return Fail(report, ZipError::kTooManyEntries, zipPath);

    // Every entry first: a hostile entry anywhere refuses the whole archive before a byte is written.
    std::vector<CurrentEntry> entries(static_cast<size_t>(global.number_entry));
    std::vector<DataSpan> spans;
    uint64_t totalBytes = 0;
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        CurrentEntry& entry = entries[static_cast<size_t>(i)];
        if (!GoToEntry(archive.get(), i)) return Fail(report, ZipError::kCannotReadArchive, zipPath);
        if (!ReadCurrentEntry(archive.get(), &entry, report)) return false;
        if (!onlyUnder.empty() && !IsUnderTopFolder(entry.path, onlyUnder))
            return Fail(report, ZipError::kEntryOutsideTopFolder, entry.name);
        if (!SegmentsFit(entry.path)) return Fail(report, ZipError::kEntryNameTooLong, entry.name);
        if (entry.encrypted) return Fail(report, ZipError::kCannotReadArchive, entry.name);
        if (entry.size > kMaxImportBytes - totalBytes)
            return Fail(report, ZipError::kArchiveTooLarge, zipPath);
        totalBytes += entry.size;
        DataSpan span;
        if (!LocateData(archive.get(), entry, &span))
            return Fail(report, ZipError::kCannotReadArchive, entry.name);
        spans.push_back(span);
    }
    std::vector<DataSpan> sorted;
    if (const DataSpan* overlap = FindOverlap(std::move(spans), &sorted))
        return Fail(report, ZipError::kOverlappingEntries, *overlap->name);

    // Every file is written whole and checked before the first one replaces anything, so data
    // damaged in any entry leaves every existing file as it was.
    if (!CreateFolder(targetFolder)) return Fail(report, ZipError::kCannotCreateFolder, targetFolder);
    std::vector<StagedFile> staged;
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        if (!GoToEntry(archive.get(), i)) return Fail(report, ZipError::kCannotReadArchive, zipPath);
        std::optional<StagedFile> file;
        if (!StageCurrentFile(archive.get(), targetFolder, report, &file)) return false;
        if (file) staged.push_back(std::move(*file));
    }
    for (StagedFile& file : staged) {
        if (!file.MoveIntoPlace(report)) return false;
    }
    return true;
}

}  // namespace

bool UnzipToFolder(const std::wstring& zipPath, const std::wstring& targetFolder, ZipReport* report) {
    return Unzip(zipPath, targetFolder, {}, report);
}

bool UnzipFolderArchive(const std::wstring& zipPath, const std::wstring& parentFolder,
                        const std::wstring& topFolder, ZipReport* report) {
    if (topFolder.empty()) return Fail(report, ZipError::kEntryOutsideTopFolder, {});
    return Unzip(zipPath, parentFolder, topFolder, report);
}

bool UnzipCurrentFile(unzFile archive, const std::wstring& targetFolder, ZipReport* report) {
    std::optional<StagedFile> staged;
    if (!StageCurrentFile(archive, targetFolder, report, &staged)) return false;
    return !staged || staged->MoveIntoPlace(report);
}

}  // namespace nqx::client
