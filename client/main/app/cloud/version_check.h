// The version check and self-update job of the client thread: ask the service for the newest
// client, and when it is newer than the installed one, download the installer and its signature,
// check both (maker_signature.h), keep the installer in the download folder and start it with
// "/S". Posts the progress and result messages of job_record.h to the job's reply window.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "job_record.h"
#include "maker_signature.h"

using ClientVersion = std::array<uint32_t, 4>;

// "%d.%d.%d.%d": missing or unreadable numbers count as 0.
ClientVersion ParseClientVersion(const char* text);
bool IsNewerVersion(const ClientVersion& offered, const ClientVersion& installed);
// DisplayVersion of the uninstall entry (64-bit view), or the client's own version without it.
std::string InstalledClientVersion();

// WM_CLIENT_UPDATE_RESULT's wParam: 0 start failed, 1 started, 2 download failed, 3 the download
// failed its check and was deleted.
inline constexpr WPARAM kUpdateStartFailed = 0, kUpdateStarted = 1, kUpdateDownloadFailed = 2,
                        kUpdateRefused = 3;

struct VersionCheckOptions {
    std::optional<MakerKey> makerKey;  // nullopt refuses every installer
    std::wstring folder;               // where the installer is kept
    // Starts the checked installer (kept open against writes while this runs); true when started.
    std::function<bool(const std::wstring& path)> start;
};

// The real start: ShellExecuteEx "open" with "/S", no error box.
bool StartInstaller(const std::wstring& path);

// The whole job except the final reply (WM_JOB_VERSION_CHECK) and the lock.
void RunVersionCheck(HWND reply, const VersionCheckOptions& options);
