/*
 * Finds the shell's Documents folder and appends log text through an append-only handle.
 */
#include "files/log_file.h"

#include <windows.h>
#include <shlobj.h>

#include "files/file_io.h"
#include "win/handles.h"

namespace nqx::files {

std::wstring DocumentsFolder() {
    // SHGetFolderPathW writes into a caller buffer of MAX_PATH units.
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  folder)))
        return {};
    return folder;
}

bool AppendToFile(const std::wstring& path, std::string_view text) {
    // One WriteFile takes a DWORD count, so longer text is refused rather than split.
    if (path.empty() || text.size() > MAXDWORD) return false;
    // Append access puts every write at the end even when another process wrote meanwhile.
    nqx::win::UniqueFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty text only creates or opens the file; a short write returns false.
    return text.empty() || (::WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) &&
                            written == text.size());
}

}  // namespace nqx::files
