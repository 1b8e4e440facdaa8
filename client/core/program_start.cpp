/*
 * Finds system programs by bare file name and starts them through the shell. FindSystemProgram
 * rejects any name that could carry a folder, drive or stream, then tries the App Paths registry
 * entry and then the system folder's file, keeping the first that is an absolute drive path to an
 * existing file that is not a folder. StartSystemProgram replaces start.file with that path and
 * hands the start to the opener.
 */
#include "program_start.h"

#include <shellapi.h>

#include <cwchar>

#include "win/handles.h"
#include "win/system_library.h"

namespace nqx::shell {

namespace {

// The trailing backslash lets the program name be appended directly to form its subkey.
constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// A file name alone: nothing that names a folder, a drive or a stream, and no quote.
bool IsBareName(const std::wstring& name) {
    // "." and ".." name folders; a name longer than MAX_PATH cannot be a file name.
    if (name.empty() || name.size() > MAX_PATH || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L':' || c == L'"') return false;
    return true;
}

// "X:\..." only: a relative path would be read against the current folder.
bool IsDrivePath(const std::wstring& path) {
    // OR-ing 0x20 lowercases an ASCII letter ('C' 0x43 becomes 'c' 0x63). Requiring more than
    // three characters rules out a bare "C:\" and keeps the reads of path[1] and path[2] in range.
    const wchar_t drive = path.size() > 3 ? static_cast<wchar_t>(path[0] | 0x20) : 0;
    return drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\' &&
           path.find(L'"') == std::wstring::npos;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The default value of the program's App Paths key, unquoted and expanded; empty without one.
std::wstring AppPathsEntry(const std::wstring& name) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kAppPaths + name).c_str(), 0, KEY_QUERY_VALUE, &raw) !=
        ERROR_SUCCESS)
        return {};
    win::UniqueKey key(raw);
    wchar_t value[MAX_PATH + 1] = {};
    // One character short of the buffer, so the zeroed last element still terminates a stored
    // value that has no terminator of its own.
    DWORD type = 0, size = MAX_PATH * sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    std::wstring path(value, ::wcsnlen(value, size / sizeof(wchar_t)));
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH] = {};
        const DWORD length = ::ExpandEnvironmentStringsW(path.c_str(), expanded, MAX_PATH);
        // Zero is a failure, and a count above MAX_PATH means the expansion did not fit.
        if (length == 0 || length > MAX_PATH) return {};
        path = expanded;
    }
    // App Paths values may be quoted; the quotes are stripped because IsDrivePath rejects any path
    // containing one.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    return path;
}

}  // namespace

bool OpenWithShell(HWND owner, const ShellStart& start) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = L"open";
    info.lpFile = start.file.c_str();
    info.lpParameters = start.parameters.empty() ? nullptr : start.parameters.c_str();
    info.nShow = start.show;
    return ::ShellExecuteExW(&info) != FALSE;
}

std::wstring FindSystemProgram(const std::wstring& name) {
    if (!IsBareName(name)) return {};
    // An empty App Paths result fails IsDrivePath, so the system folder's file is tried next.
    for (const std::wstring& path : {AppPathsEntry(name), win::SystemFolderFile(name)})
        if (IsDrivePath(path) && IsFile(path)) return path;
    return {};
}

bool StartSystemProgram(HWND owner, ShellStart start, const ShellOpener& open) {
    start.file = FindSystemProgram(start.file);
    // An empty path or an empty opener gives false without calling anything.
    return !start.file.empty() && open && open(owner, start);
}

}  // namespace nqx::shell
