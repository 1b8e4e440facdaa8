// Application folder, resource paths, data folder and the connection-file entry.
#include <windows.h>

#include <mutex>

#include "prefstore.h"
#include "files/program_folder.h"
#include "text/code_page.h"
#include "files/data_folder.h"
#include "files/profile_file.h"

namespace {

// Cache of res_path. It lives outside the store object so that res_path works before Instance.
std::mutex g_resFolderLock;
std::wstring g_resFolder;

}  // namespace

std::string Prefstore::GetAppPath() {
    if (appFolder_.empty()) appFolder_ = nqx::text::WideToAnsi(nqx::files::ModuleFolder());
    return appFolder_;
}

std::wstring Prefstore::ResPath(const std::wstring& relative) {
    std::lock_guard lock(g_resFolderLock);
    if (g_resFolder.empty()) g_resFolder = nqx::files::ModuleFolder();
    if (g_resFolder.empty()) return {};
    return g_resFolder + relative;
}

std::string Prefstore::GetUserPath() {
    return nqx::text::WideToAnsi(nqx::files::DataFolder());
}

bool Prefstore::SaveAppInstallPath() {
    std::wstring dataFolder = nqx::files::DataFolder();
    std::wstring appFolder = ResPath(L"");  // wide, so that no character is lost to the code page
    if (dataFolder.empty() || appFolder.empty()) return false;
    std::wstring file = dataFolder + L"\\NQXConnection.ini";
    return nqx::files::WriteProfileValue(file, L"CONNECTION", L"NQXPath", appFolder);
}
