/*
 * Decides where downloaded updates go and what they are called. The folder is "Updates" under the
 * data folder, created on demand. A file name taken from a URL's last path segment is kept only
 * when it passes a strict character and extension check; otherwise the caller's fallback is used.
 * NewDownloadFile makes a uniquely named empty file in the folder.
 */
#include "download_folder.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "files/data_folder.h"
#include "files/file_io.h"

std::wstring DownloadFolder() {
    const std::wstring data = nqx::files::DataFolder();
    if (data.empty()) return {};
    const std::wstring folder = data + L"\\Updates";
    return nqx::files::CreateFolder(folder) ? folder : std::wstring();
}

bool IsSafeDownloadName(std::wstring_view name, std::wstring_view extension) {
    // The name must be 1 to 64 characters, must not start with a dot, and must be longer than the
    // extension, so ".exe" alone fails.
    if (name.empty() || name.size() > 64 || name.front() == L'.' || name.size() <= extension.size())
        return false;
    const bool charsOk = std::all_of(name.begin(), name.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'.' || c == L'_' || c == L'-';
    });
    if (!charsOk || nqx::files::IsDeviceNameSegment(name)) return false;
    const std::wstring_view tail = name.substr(name.size() - extension.size());
    // The extension is compared case-insensitively, so "Setup.EXE" passes for ".exe".
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

std::wstring DownloadNameOf(std::wstring_view url, std::wstring_view extension, std::wstring_view fallback) {
    // The URL is cut at the first '?' or '#'; when neither is present both finds give npos, and
    // the whole URL is kept. For example, "/a/Setup.exe?v=2" yields "Setup.exe".
    url = url.substr(0, std::min(url.find(L'?'), url.find(L'#')));
    const size_t slash = url.find_last_of(L'/');
    const std::wstring_view name =
        slash == std::wstring_view::npos ? std::wstring_view() : url.substr(slash + 1);
    return std::wstring(IsSafeDownloadName(name, extension) ? name : fallback);
}

std::wstring NewDownloadFile(const std::wstring& folder) {
    if (folder.empty()) return {};
    wchar_t path[MAX_PATH] = {};
    // A unique value of 0 makes the call create an empty file with an "NQL" prefix; on failure the
    // result is empty.
    if (!::GetTempFileNameW(folder.c_str(), L"NQL", 0, path)) return {};
    return path;
}
