/*
 * Joins a log file's name to the Documents folder, or yields an empty path when that folder is
 * unknown.
 */
#include "files/log_file.h"

#include "files/file_io.h"

namespace nqx::files {

std::wstring LogFilePath(std::wstring_view name) {
    const std::wstring folder = DocumentsFolder();
    return folder.empty() ? std::wstring() : JoinPath(folder, name);
}

}  // namespace nqx::files
