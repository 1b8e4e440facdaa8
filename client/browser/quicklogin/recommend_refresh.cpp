#include "recommend_refresh.h"

#include <memory>
#include <mutex>

#include "NQLComm.h"
#include "files/file_io.h"
#include "notify/subject.h"
#include "quick_login_context.h"
#include "site_browser.h"
#include "site_store.h"
#include "text/code_page.h"
#include "threading/window_tasks.h"
#include "win/handles.h"

namespace nqx::quicklogin {

namespace {

constexpr char kClientVersion[] = "1.6.0.261";
constexpr char kListPath[] = "common\\SysRecommend.xml";
constexpr UINT kRecommendRefreshed = 5;

std::mutex g_sourceLock;
RecommendSource& TestSource() {
    static RecommendSource source;
    return source;
}

// Saved sites take only web addresses, whatever a list holds.
CSiteStore::KeyValues WebAddressesOnly(const CSiteStore::KeyValues& map) {
    CSiteStore::KeyValues out;
    for (const auto& [text, url] : map) {
        if (IsWebAddress(nqx::text::AnsiToWide(url))) out.emplace(text, url);
    }
    return out;
}

}  // namespace

RecommendSource CloudRecommendSource() {
    return {[](const char* clientVersion, const char* localVersion, char* address, int32_t* version) {
                return eCloud_getSysRecommandServerPath(clientVersion, localVersion, address, version);
            },
            [](const char* address, const wchar_t* path) -> uint32_t {
                // NQLComm takes the path in the ANSI code page: a path it cannot hold is not used.
                const auto narrow = nqx::text::WideToCodePageStrict(path, CP_ACP);
                if (!narrow) return NQLCOMM_CLOUD_FILE_FAILED;
                return eCloud_downloadFile(address, narrow->c_str());
            }};
}

void SetRecommendSourceForTesting(RecommendSource source) {
    std::lock_guard<std::mutex> hold(g_sourceLock);
    TestSource() = std::move(source);
}

namespace {

// One check, shared by the waiting page and the thread that talks to the cloud. The store is touched
// only under the lock and only while the check is not given up, so a check that outlives its wait
// never reaches a store that may be gone; the cloud is never waited for under it.
struct Check {
    std::mutex lock;
    bool abandoned = false;
    bool replaced = false;
    nqx::win::UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

void RunCheck(const std::shared_ptr<Check>& check, CSiteStore* store, const std::string& accountFile,
              const RecommendSource& source) {
    CSiteStore::KeyValues sites;
    int localVersion = 0;
    std::wstring temporary;
    {
        std::lock_guard<std::mutex> hold(check->lock);
        if (check->abandoned) return;
        store->ReadUrlList(sites, localVersion, kListPath);
        // Downloaded beside the list under a name of its own, checked, then moved into place.
        temporary = nqx::text::AnsiToWide(store->GetAppDir() + kListPath) + L".download-" +
                    std::to_wstring(nqx::files::CurrentProcessId()) + L"-" +
                    std::to_wstring(::GetTickCount64());
    }
    char address[NQLCOMM_SITE_ADDRESS_SIZE] = {};
    int32_t remoteVersion = 0;
    const std::string local = std::to_string(localVersion);
    if (source.ask(kClientVersion, local.c_str(), address, &remoteVersion) != NQLCOMM_CLOUD_OK) return;
    address[NQLCOMM_SITE_ADDRESS_SIZE - 1] = '\0';
    if (!(localVersion < remoteVersion)) return;
    const bool downloaded = source.download(address, temporary.c_str()) == NQLCOMM_CLOUD_OK;
    std::lock_guard<std::mutex> hold(check->lock);
    if (!check->abandoned && downloaded && store->ReplaceRecommendList(kListPath, temporary, remoteVersion)) {
        store->ReadUrlList(sites, localVersion, kListPath);
        store->RenameWebSite(accountFile, WebAddressesOnly(sites));
        check->replaced = true;
    }
    nqx::files::RemoveFile(temporary);
}

}  // namespace

bool RefreshRecommendList(CSiteStore& store, const std::string& accountFile, const RecommendSource& source,
                          DWORD timeoutMs) {
    auto check = std::make_shared<Check>();
    if (!check->done) return false;
    const bool started = RunOnOwnThread([check, store = &store, accountFile, source] {
        RunCheck(check, store, accountFile, source);
        ::SetEvent(check->done.get());
    });
    if (!started) return false;  // the list in use stays
    const bool answered = ::WaitForSingleObject(check->done.get(), timeoutMs) == WAIT_OBJECT_0;
    std::lock_guard<std::mutex> hold(check->lock);
    if (!answered) {
        check->abandoned = true;
        ::OutputDebugStringW(L"quick login: the cloud did not answer the list check in time\n");
    }
    return check->replaced;
}

}  // namespace nqx::quicklogin

DWORD RecommendRefreshThreadProc(const std::string& accountFile) {
    using namespace nqx::quicklogin;
    RecommendSource source;
    {
        std::lock_guard<std::mutex> hold(g_sourceLock);
        source = TestSource();
    }
    if (!source.ask || !source.download) source = CloudRecommendSource();
    RefreshRecommendList(*Store(), accountFile, source);
    BLSubject::Instance()->Notify(kRecommendRefreshed, 0, 0, -1);
    return 0;
}
