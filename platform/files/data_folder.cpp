#include "files/data_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>

namespace nqx::files {

namespace {

#if defined(NQX_VIRTUAL_TOKEN)
// The test's own application-data folder when one is named. A name that does not fit gives an
// unresolved folder, never a silent fall back to the user's real one.
std::optional<std::wstring> TestAppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"NQX_TEST_APPDATA", folder, MAX_PATH);
    if (n == 0) return std::nullopt;
    return n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}
#endif

}  // namespace

std::wstring AppDataFolder() {
#if defined(NQX_VIRTUAL_TOKEN)
    if (std::optional<std::wstring> test = TestAppDataFolder()) return *test;
#endif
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
