#include <windows.h>
#include <shlobj.h>

#include "app_paths.h"

namespace nqx::prefstore {

std::wstring ProcessModulePath() {
    // Grow the buffer until the path fits: a cut path would name the wrong folder.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), size);
        if (n == 0) return {};
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return {};
}

std::wstring FolderOf(std::wstring_view filePath) {
    size_t slash = filePath.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return {};
    return std::wstring(filePath.substr(0, slash + 1));
}

std::wstring AppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE)) return {};
    return folder;
}

std::wstring EnsureDataFolder(std::wstring_view appData) {
    if (appData.empty()) return {};
    std::wstring folder(appData);
    folder += L"\\Norqal";
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ::CreateDirectoryW(folder.c_str(), nullptr);  // a failure shows when the folder is used
    }
    return folder;
}

std::wstring DataFolder() {
    return EnsureDataFolder(AppDataFolder());
}

}  // namespace nqx::prefstore
