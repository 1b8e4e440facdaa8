/*
 * Runs the self-update job. It queries the service and compares the offered version with the one
 * in the uninstall entry. It downloads the installer and its .sig and verifies them in memory. It
 * writes the installer to the download folder, reopens it through a handle that shares only
 * reading, and verifies the bytes read back. Only then does it start the installer through
 * options.start, while that handle is still open. Progress and results reach the reply window as
 * posted messages.
 */
#include "version_check.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "machine_code.h"
#include "action_log.h"
#include "client_globals.h"
#include "download_folder.h"
#include "files/file_io.h"
#include "text/code_page.h"
#include "text/record_field.h"
#include "win/handles.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{58BD2DBB-4999-5EB9-479E-0F478EDFFFC0}";

void Post(HWND window, UINT message, WPARAM wParam = 0) {
    ::PostMessageW(window, message, wParam, 0);
}

// A download released with FreeDLLMemory.
struct Download {
    // Filled by HTTP_GET; the destructor returns it through FreeDLLMemory on whichever path the
    // job leaves by.
    unsigned char* data = nullptr;
    uint32_t length = 0;
    ~Download() {
        if (data) FreeDLLMemory(data);
    }
    std::span<const uint8_t> bytes() const { return {data, length}; }
};

// Reads the file back through a handle that lets nobody write or delete it while it is held.
nqx::win::UniqueFile OpenLocked(const std::wstring& path, std::vector<uint8_t>* content) {
    // Sharing reading but neither writing nor deleting means no other open for writing or deletion
    // succeeds while this handle lives.
    nqx::win::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // A file over kMaxInstallerBytes is not read at all and gives an empty handle.
    if (!file || !::GetFileSizeEx(file.get(), &size) ||
        size.QuadPart > static_cast<int64_t>(kMaxInstallerBytes))
        return {};
    content->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file skips the read and still returns the handle; CheckInstaller then refuses it as
    // kSize.
    if (!content->empty() &&
        (!::ReadFile(file.get(), content->data(), static_cast<DWORD>(content->size()), &got, nullptr) ||
         got != content->size()))
        return {};
    return file;
}

}  // namespace

ClientVersion ParseClientVersion(const char* text) {
    int parts[4] = {};
    // Fields that sscanf cannot read stay 0, so "2.1" parses as {2,1,0,0} and null text as all
    // zeros.
    if (text) std::sscanf(text, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    return {static_cast<uint32_t>(parts[0]), static_cast<uint32_t>(parts[1]), static_cast<uint32_t>(parts[2]),
            static_cast<uint32_t>(parts[3])};
}

bool IsNewerVersion(const ClientVersion& offered, const ClientVersion& installed) {
    // std::array compares element by element, so {1,2,10,0} is newer than {1,2,9,5}.
    return offered > installed;
}

std::string InstalledClientVersion() {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &raw) !=
        ERROR_SUCCESS)
        return kClientVersion;
    nqx::win::UniqueKey key(raw);
    wchar_t value[65] = {};
    // 128 bytes is 64 wide characters, so the 65th element of value stays a zero terminator.
    DWORD size = 128, type = 0;
    if (::RegQueryValueExW(key.get(), L"DisplayVersion", nullptr, &type, reinterpret_cast<BYTE*>(value),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return kClientVersion;
    return nqx::text::WideToAnsi(nqx::text::FieldText(value));
}

bool StartInstaller(const std::wstring& path) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = L"/S";
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) >= 32;
}

void RunVersionCheck(HWND reply, const VersionCheckOptions& options) {
    auto info = std::make_unique<tagNEWVERSIONINFO>();
    *info = tagNEWVERSIONINFO{};
    // WM_NET_STATE carries 1 when the service could not be queried and 0 once it has answered.
    if (eCloud_GetClientList(MachineCode().c_str(), kClientVersion, info.get()) != 0) {
        Post(reply, WM_NET_STATE, 1);
        return;
    }
    Post(reply, WM_NET_STATE, 0);
    // Forcing the last byte to zero keeps parsing and conversion inside the fixed arrays the
    // service filled.
    info->szVersion[sizeof info->szVersion - 1] = '\0';
    info->szUrl[sizeof info->szUrl - 1] = '\0';
    if (!IsNewerVersion(ParseClientVersion(info->szVersion),
                        ParseClientVersion(InstalledClientVersion().c_str()))) {
        Post(reply, WM_CLIENT_UP_TO_DATE);
        return;
    }

    const std::wstring url = nqx::text::CodePageFieldToWide(info->szUrl);
    Download installer, signature;
    if (url.empty() ||
        HTTP_GET(url.c_str(), &installer.data, &installer.length, reply, WM_CLIENT_DOWNLOAD_PROGRESS) != 0 ||
        HTTP_GET((url + L".sig").c_str(), &signature.data, &signature.length, nullptr, 0) != 0) {
        Post(reply, WM_CLIENT_UPDATE_RESULT, kUpdateDownloadFailed);
        return;
    }
    // Checked before it touches the disk, and again as it lies there while it is started.
    if (!options.makerKey || options.folder.empty() ||
        CheckInstaller(*options.makerKey, installer.bytes(), signature.bytes()) != ImageVerdict::kOk) {
        ::OutputDebugStringW(L"NQLClient: the downloaded installer failed its check and was not kept");
        Post(reply, WM_CLIENT_UPDATE_RESULT, kUpdateRefused);
        return;
    }
    const std::wstring path = options.folder + L"\\" + DownloadNameOf(url, L".exe", L"NQLClientSetup.exe");
    nqx::files::RemoveFile(path);  // an older download of the same name
    if (nqx::files::CreateNewFile(path, installer.bytes()) != nqx::files::WriteStatus::kOk) return;
    std::vector<uint8_t> onDisk;
    nqx::win::UniqueFile held = OpenLocked(path, &onDisk);
    // The held handle keeps the checked bytes and the started file the same. It stays open across
    // options.start and closes when the job returns.
    if (!held || CheckInstaller(*options.makerKey, onDisk, signature.bytes()) != ImageVerdict::kOk) {
        // This handle does not share deletion, so it must be released before RemoveFile can delete
        // the file.
        held.reset();
        nqx::files::RemoveFile(path);
        ::OutputDebugStringW(L"NQLClient: the installer changed on disk and was deleted");
        Post(reply, WM_CLIENT_UPDATE_RESULT, kUpdateRefused);
        return;
    }
    Post(reply, WM_CLIENT_INSTALLING);
    const bool started = options.start && options.start(path);
    Post(reply, WM_CLIENT_UPDATE_RESULT, started ? kUpdateStarted : kUpdateStartFailed);
}
