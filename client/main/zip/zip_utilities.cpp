#include "zip/zip_utilities.h"

#include <cstdint>
#include <vector>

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
    if (entry->path.check != EntryNameCheck::kOk)
        return Fail(report, ZipError::kUnsafeEntryName, entry->name);
    return true;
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

    // Every name first: a hostile entry anywhere refuses the whole archive before a byte is written.
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        CurrentEntry entry;
        if (!GoToEntry(archive.get(), i)) return Fail(report, ZipError::kCannotReadArchive, zipPath);
        if (!ReadCurrentEntry(archive.get(), &entry, report)) return false;
        if (!onlyUnder.empty() && !IsUnderTopFolder(entry.path, onlyUnder))
            return Fail(report, ZipError::kEntryOutsideTopFolder, entry.name);
    }
    if (!CreateFolder(targetFolder)) return Fail(report, ZipError::kCannotCreateFolder, targetFolder);
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        if (!GoToEntry(archive.get(), i)) return Fail(report, ZipError::kCannotReadArchive, zipPath);
        if (!UnzipCurrentFile(archive.get(), targetFolder, report)) return false;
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
    CurrentEntry entry;
    if (!ReadCurrentEntry(archive, &entry, report)) return false;
    std::wstring folder = targetFolder;
    for (const std::wstring& segment : entry.path.folders) {
        folder = JoinPath(folder, segment);
        if (!CreateFolder(folder)) return Fail(report, ZipError::kCannotCreateFolder, folder);
    }
    if (entry.path.file.empty()) return true;

    if (unzOpenCurrentFile(archive) != UNZ_OK) return Fail(report, ZipError::kCannotReadArchive, entry.name);
    ScopeExit closeEntry([archive] { unzCloseCurrentFile(archive); });
    const std::wstring finalPath = JoinPath(folder, entry.path.file);
    const std::wstring partPath = finalPath + L".nqxpart";
    // Declared before the file so that it runs after the file is closed.
    ScopeExit dropPart([&partPath] { RemoveFile(partPath); });
    OutputFile output;
    if (!output.Create(partPath, OutputFile::Mode::kAlways))
        return Fail(report, ZipError::kCannotWriteFile, finalPath);

    uint8_t chunk[16384];
    for (;;) {
        const int got = unzReadCurrentFile(archive, chunk, sizeof chunk);
        if (got < 0) return Fail(report, ZipError::kCannotReadArchive, entry.name);
        if (got == 0) break;
        if (!output.Write(chunk, static_cast<size_t>(got)))
            return Fail(report, ZipError::kCannotWriteFile, finalPath);
    }
    closeEntry.Dismiss();
    // Checks the CRC once the whole entry was read.
    if (unzCloseCurrentFile(archive) != UNZ_OK) return Fail(report, ZipError::kCannotReadArchive, entry.name);
    if (!output.SetDosTime(entry.dosDateTime) || !output.Close() || !RenameFileReplacing(partPath, finalPath))
        return Fail(report, ZipError::kCannotWriteFile, finalPath);
    dropPart.Dismiss();
    return true;
}

}  // namespace nqx::client
