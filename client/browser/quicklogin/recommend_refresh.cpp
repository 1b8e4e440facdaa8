#include "recommend_refresh.h"

#include <mutex>

#include "NQLComm.h"
#include "files/file_io.h"
#include "notify/subject.h"
#include "quick_login_context.h"
#include "site_browser.h"
#include "site_store.h"
#include "text/code_page.h"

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
            [](const char* address, const wchar_t* path) {
                return eCloud_downloadFile(address, nqx::text::WideToAnsi(path).c_str());
            }};
}

void SetRecommendSourceForTesting(RecommendSource source) {
    std::lock_guard<std::mutex> hold(g_sourceLock);
    TestSource() = std::move(source);
}

bool RefreshRecommendList(CSiteStore& store, const std::string& accountFile, const RecommendSource& source) {
    CSiteStore::KeyValues sites;
    int localVersion = 0;
    store.ReadUrlList(sites, localVersion, kListPath);
    char address[NQLCOMM_SITE_ADDRESS_SIZE] = {};
    int32_t remoteVersion = 0;
    const std::string local = std::to_string(localVersion);
    if (source.ask(kClientVersion, local.c_str(), address, &remoteVersion) != NQLCOMM_CLOUD_OK) return false;
    address[NQLCOMM_SITE_ADDRESS_SIZE - 1] = '\0';
    if (!(localVersion < remoteVersion)) return false;

    // Downloaded beside the list under a name of its own, checked, then moved into place.
    const std::string target = store.GetAppDir() + kListPath;
    const std::wstring temporary = nqx::text::AnsiToWide(target) + L".download-" +
                                   std::to_wstring(nqx::files::CurrentProcessId()) + L"-" +
                                   std::to_wstring(::GetTickCount64());
    bool replaced = false;
    if (source.download(address, temporary.c_str()) == NQLCOMM_CLOUD_OK)
        replaced = store.ReplaceRecommendList(kListPath, temporary, remoteVersion);
    nqx::files::RemoveFile(temporary);
    if (!replaced) return false;
    store.ReadUrlList(sites, localVersion, kListPath);
    store.RenameWebSite(accountFile, WebAddressesOnly(sites));
    return true;
}

}  // namespace nqx::quicklogin

DWORD WINAPI RecommendRefreshThreadProc(void*) {
    using namespace nqx::quicklogin;
    RecommendSource source;
    {
        std::lock_guard<std::mutex> hold(g_sourceLock);
        source = TestSource();
    }
    if (!source.ask || !source.download) source = CloudRecommendSource();
    RefreshRecommendList(*Store(), AccountFileName(), source);
    BLSubject::Instance()->Notify(kRecommendRefreshed, 0, 0, -1);
    return 0;
}
