// Bringing the recommended-site list up to date from the cloud when the quick-login page starts:
// ask for the newest version and its address, download a newer list to a temporary file, put it
// in place only when it checks out, give saved sites the current addresses of the recommended
// sites with the same name, and tell the page (BLSubject code 5) in every case.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class CSiteStore;

namespace nqx::quicklogin {

// The two cloud calls, NQLComm's unless a test puts others here.
struct RecommendSource {
    std::function<uint32_t(const char* clientVersion, const char* localVersion, char* address,
                           int32_t* version)>
        ask;
    std::function<uint32_t(const char* address, const wchar_t* path)> download;
};
RecommendSource CloudRecommendSource();
void SetRecommendSourceForTesting(RecommendSource source);

// How long the page waits for the cloud's part of the check (the version question and a download).
// A slow or absent cloud leaves the list in use as it is; the page, and its wait box over the main
// window, go on after this at most.
inline constexpr DWORD kListCheckTimeoutMs = 5000;

// Steps before the notification; true when a newer list was put in place. The cloud calls run on a
// thread of their own; when they have not answered within the time-out, the check is given up: a
// late answer changes nothing (its download is thrown away) and touches the store no more.
bool RefreshRecommendList(CSiteStore& store, const std::string& accountFile, const RecommendSource& source,
                          DWORD timeoutMs = kListCheckTimeoutMs);

}  // namespace nqx::quicklogin

// The refresh task: one run, then BL_NOTIFY_RECOMMEND_REFRESHED; returns 0. The argument is the
// open token's account file, read by the caller on the page's thread: the task reads no token state.
DWORD RecommendRefreshThreadProc(const std::string& accountFile);
