/*
 * Implements NQLLoader's start. The program's own path gives the INI beside it, the INI gives the
 * folder to run from, that folder becomes the current one and the client is exec'd from it. Every
 * failing step leaves one trace line and ends with 0. The Windows calls sit behind
 * LoaderEnvironment, so RunLoader can be run with another environment.
 */
#include "loader.h"

#include <windows.h>

#include <process.h>

#include <vector>

#include "files/program_folder.h"

namespace nqx::loader {

std::optional<std::wstring> IniPathBesideProgram(std::wstring_view programPath) {
    // Only the last backslash matters: "C:\Norqal\NQLLoader.exe" keeps "C:\Norqal\" and appends
    // the INI name.
    const size_t slash = programPath.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return std::nullopt;
    return std::wstring(programPath.substr(0, slash + 1)) + kIniName;
}

std::optional<std::wstring> ReadCurrentVersion(const std::wstring& iniPath) {
    // Room for more than a folder, so that a longer value is seen rather than cut.
    std::vector<wchar_t> value(kMaxFolderChars + 2, L'\0');
    // The default "" makes a missing file, section or key give n = 0 and an empty string. The call
    // truncates at size - 1 = 260 characters, so any value longer than 259 yields n = 260 and is
    // refused.
    const DWORD n = ::GetPrivateProfileStringW(kIniSection, kIniKey, L"", value.data(),
                                               static_cast<DWORD>(value.size()), iniPath.c_str());
    if (n > kMaxFolderChars) return std::nullopt;
    return std::wstring(value.data(), n);
}

std::wstring SystemLoaderEnvironment::ProgramPath() {
    return nqx::files::ModuleFilePath();
}

bool SystemLoaderEnvironment::SetCurrentFolder(const std::wstring& folder) {
    return ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

// The name has no folder, so it is found in the current folder set just before; the call returns
// only if the exec fails.
void SystemLoaderEnvironment::ExecClient() {
    ::_wexecl(L"NQLClient.exe", L"NQLClient.exe", nullptr);
}

void SystemLoaderEnvironment::Trace(const wchar_t* text) {
    ::OutputDebugStringW((std::wstring(text) + L"\r\n").c_str());
}

int RunLoader(LoaderEnvironment& environment) {
    const std::optional<std::wstring> ini = IniPathBesideProgram(environment.ProgramPath());
    if (!ini) {
        environment.Trace(L"GetModuleFileName return path don't have \\.");
        return 0;
    }
    const std::optional<std::wstring> folder = ReadCurrentVersion(*ini);
    // An empty value counts as a failure before SetCurrentFolder is tried, so nothing is changed
    // and nothing is started.
    if (!folder || folder->empty() || !environment.SetCurrentFolder(*folder)) {
        environment.Trace(L"SetCurrentDirectory FAIL.");
        return 0;
    }
    environment.ExecClient();
    // Reached only when ExecClient returned, which means the exec failed.
    environment.Trace(L"_texecl NQLClient.exe FAIL.");
    return 0;
}

}  // namespace nqx::loader
