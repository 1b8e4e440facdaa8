#include "files/data_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace nqx::files {

std::wstring AppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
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

}  // namespace nqx::files
