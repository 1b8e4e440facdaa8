#include "zip/data_import.h"

#include <vector>

#include "files/file_io.h"

namespace nqx::client {
namespace {

using nqx::files::FolderMatch;
using nqx::files::JoinPath;

constexpr wchar_t kStagedSuffix[] = L".import";
// Where an import is unpacked until it is whole; renamed to the staging folder only then.
constexpr wchar_t kPartialSuffix[] = L".import.partial";

std::wstring LastSegment(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool Entries(const std::wstring& folder, std::vector<FolderMatch>* out) {
    return nqx::files::FindMatches(JoinPath(folder, L"*"), out);
}

// True once the folder and everything below it is gone.
bool RemoveTree(const std::wstring& folder) {
    if (!nqx::files::PathExists(folder)) return true;
    std::vector<FolderMatch> entries;
    if (Entries(folder, &entries)) {
        for (const FolderMatch& entry : entries) {
            const std::wstring path = JoinPath(folder, entry.name);
            if (!(entry.isFolder ? RemoveTree(path) : nqx::files::RemoveFile(path))) return false;
        }
    }
    return nqx::files::RemoveEmptyFolder(folder);
}

// Moves the files below `from` over their places below `to`; false at the first one that stays.
bool MoveTree(const std::wstring& from, const std::wstring& to) {
    std::vector<FolderMatch> entries;
    if (!nqx::files::CreateFolder(to) || !Entries(from, &entries)) return false;
    for (const FolderMatch& entry : entries) {
        const std::wstring source = JoinPath(from, entry.name), target = JoinPath(to, entry.name);
        if (!(entry.isFolder ? MoveTree(source, target) : nqx::files::RenameFileReplacing(source, target)))
            return false;
    }
    return true;
}

bool Fail(ZipReport* report, ZipError error, const std::wstring& subject) {
    if (report) *report = {error, subject};
    return false;
}

}  // namespace

std::wstring StagedImportFolder(const std::wstring& dataFolder) {
    return dataFolder + kStagedSuffix;
}

bool StageDataImport(const std::wstring& zipPath, const std::wstring& dataFolder, ZipReport* report) {
    const std::wstring partial = dataFolder + kPartialSuffix, staged = StagedImportFolder(dataFolder);
    if (dataFolder.empty() || !RemoveTree(partial) || !nqx::files::CreateFolder(partial))
        return Fail(report, ZipError::kCannotCreateFolder, partial);
    if (!UnzipFolderArchive(zipPath, partial, LastSegment(dataFolder), report)) {
        RemoveTree(partial);
        return false;
    }
    if (!RemoveTree(staged) || !nqx::files::RenameFolder(partial, staged)) {
        RemoveTree(partial);
        return Fail(report, ZipError::kCannotWriteFile, staged);
    }
    return true;
}

StagedImport ApplyStagedImport(const std::wstring& dataFolder) {
    if (dataFolder.empty()) return StagedImport::kNone;
    RemoveTree(dataFolder + kPartialSuffix);  // an import cut short was never agreed to
    const std::wstring staged = StagedImportFolder(dataFolder);
    if (!nqx::files::PathExists(staged)) return StagedImport::kNone;
    const std::wstring root = JoinPath(staged, LastSegment(dataFolder));
    if (nqx::files::PathExists(root) && !MoveTree(root, dataFolder)) return StagedImport::kIncomplete;
    return RemoveTree(staged) ? StagedImport::kApplied : StagedImport::kIncomplete;
}

}  // namespace nqx::client
