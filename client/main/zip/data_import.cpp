#include "zip/data_import.h"

#include "files/file_io.h"
#include "zip/import_places.h"

namespace nqx::client {
namespace {

bool Fail(ZipReport* report, ZipError error, const std::wstring& subject) {
    if (report) *report = {error, subject};
    return false;
}

std::wstring LastSegment(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::wstring StagedImportFolder(const std::wstring& dataFolder) {
    return import::PlacesOf(dataFolder).staged;
}

bool HasStagedImport(const std::wstring& dataFolder) {
    if (dataFolder.empty()) return false;
    const import::Places at = import::PlacesOf(dataFolder);
    return nqx::files::PathExists(at.staged) && !nqx::files::PathExists(at.givenUp);
}

bool StageDataImport(const std::wstring& zipPath, const std::wstring& dataFolder, ZipReport* report) {
    const import::Places at = import::PlacesOf(dataFolder);
    if (dataFolder.empty() || !import::RemoveTree(at.partial) || !nqx::files::CreateFolder(at.partial))
        return Fail(report, ZipError::kCannotCreateFolder, at.partial);
    if (!UnzipFolderArchive(zipPath, at.partial, LastSegment(dataFolder), report)) {
        import::RemoveTree(at.partial);
        return false;
    }
    // The earlier import leaves its name in one rename and goes only once the new one has it: a cut
    // anywhere leaves it whole, or set aside where a start discards it.
    if (!import::RemoveTree(at.aside)) {
        import::RemoveTree(at.partial);
        return Fail(report, ZipError::kCannotWriteFile, at.aside);
    }
    const bool earlier = nqx::files::PathExists(at.staged);
    if (earlier && !nqx::files::RenameFolder(at.staged, at.aside)) {
        import::RemoveTree(at.partial);
        return Fail(report, ZipError::kCannotWriteFile, at.staged);
    }
    if (!nqx::files::RenameFolder(at.partial, at.staged)) {
        if (earlier) nqx::files::RenameFolder(at.aside, at.staged);
        import::RemoveTree(at.partial);
        return Fail(report, ZipError::kCannotWriteFile, at.staged);
    }
    import::RemoveTree(at.aside);  // what stays is discarded at the next start
    return true;
}

}  // namespace nqx::client
