/*
 * Windows helpers for the DLL: UTF-8 to UTF-16 conversion, size-capped whole-file reads,
 * whole-file replacement through a temporary sibling and a rename, and finding the per-user data
 * folder. Failures come back as an empty string, std::nullopt or false, never as an exception.
 */
#include "win_text.h"

#include <shlobj.h>

#include "win/handles.h"

namespace nqlcomm {

std::wstring Utf8ToWide(std::string_view text) {
    // The Win32 call takes an int length, so longer text is refused, and empty input returns empty
    // without calling it.
    if (text.empty() || text.size() > INT32_MAX) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail here, so bad input yields an empty string
    // rather than replacement characters.
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::optional<std::vector<char>> ReadWholeFile(const std::wstring& path, size_t maxBytes) {
    nqx::win::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size{};
    // A file larger than maxBytes is refused before any buffer is allocated.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || uint64_t(size.QuadPart) > maxBytes) {
        return std::nullopt;
    }
    std::vector<char> data(size_t(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and returns an empty vector, which differs from failure.
    if (!data.empty() &&
        (!::ReadFile(file.get(), data.data(), DWORD(data.size()), &read, nullptr) || read != data.size())) {
        return std::nullopt;
    }
    return data;
}

bool ReplaceFileContents(const std::wstring& path, const void* data, size_t size) {
    // The temporary file sits beside the target, so the rename stays on the same volume.
    const std::wstring temp = path + L".tmp";
    {
        nqx::win::UniqueFile file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (size > MAXDWORD || !::WriteFile(file.get(), data, DWORD(size), &written, nullptr) ||
            written != size || !::FlushFileBuffers(file.get())) {
            // The handle is closed first so the half-written temporary file can be deleted.
            file.reset();
            ::DeleteFileW(temp.c_str());
            return false;
        }
    }
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

std::wstring DataFolder() {
    wchar_t base[MAX_PATH] = {};
    // APPDATA names the same folder as CSIDL_APPDATA; reading it first lets a test run under a
    // folder of its own.
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", base, MAX_PATH);
    // A return of MAX_PATH or more means the value did not fit, so it falls back just as when the
    // variable is unset.
    if (n == 0 || n >= MAX_PATH) {
        if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return {};
    }
    std::wstring folder = std::wstring(base) + L"\\Norqal";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void DebugLine(const wchar_t* text) {
    ::OutputDebugStringW(text);
}

}  // namespace nqlcomm
