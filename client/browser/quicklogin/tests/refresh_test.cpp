// The recommended-list refresh against nqx-vcloud (version 13 published): a newer list replaces the
// old one only when whole, of the announced version and naming web addresses alone; saved sites
// then take the new addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "cloud_fixture.h"
#include "message_pump.h"
#include "notify/subject.h"
#include "quick_login_context.h"
#include "quick_login_fixture.h"
#include "win/handles.h"

namespace quicklogin_test {
namespace {

using nqlcomm::test::VirtualCloud;
using nqx::quicklogin::RecommendSource;

// A saved site titled like the cloud list's site, at an old address, and one it does not know.
const std::string kSavedSites =
    "<Websites>\n    <WebSite name=\"https://old-mail.example.com/\" title=\"示例邮箱\" time=\"2\">\n"
    "        <Property TTTT_user=\"x\" />\n    </WebSite>\n"
    "    <WebSite name=\"https://other.example.org/\" title=\"其他\" time=\"1\">\n"
    "        <Property TTTT_user=\"y\" />\n    </WebSite>\n</Websites>\n";

// Each test starts from the saved-site file kSavedSites. It needs the virtual cloud and is skipped
// without it.
class RecommendRefreshTest : public QuickLoginTest {
protected:
    void SetUp() override {
        QuickLoginTest::SetUp();
        if (!VirtualCloud::Available()) GTEST_SKIP() << "run through run-with-vcloud.sh";
        // Points the HTTP layer at the virtual cloud's server; the test requires the call to
        // return 0.
        ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
        // Written after the base SetUp, so the token check has already passed.
        nqx::test::WriteFileBytes(data_ / kBareFile, kSavedSites);
    }
    // The cloud's answer about the newest version, with a download that writes these bytes.
    RecommendSource DownloadGiving(const std::string& bytes) {
        // Keeps the cloud's real version query and replaces only the download. The new download
        // counts its calls and writes the given bytes to whatever path the refresh passes in. It
        // reports success whatever the bytes are, so any rejection must come from checking the
        // file.
        RecommendSource source = nqx::quicklogin::CloudRecommendSource();
        source.download = [this, bytes](const char*, const wchar_t* path) {
            ++downloads_;
            nqx::test::WriteFileBytes(nqx::test::PathOf(path), bytes);
            return uint32_t{NQLCOMM_CLOUD_OK};
        };
        return source;
    }
    // A failed refresh must leave the version-12 list byte for byte, leave the saved sites
    // untouched, and leave no temporary or partial file beside SysRecommend.xml in the common
    // folder.
    void ExpectOldListAndSitesKept(const char* what) {
        EXPECT_EQ(ListText(), RecommendList(12)) << what;
        EXPECT_EQ(AccountText(), kSavedSites) << what;
        // Nothing of the download is left beside the list.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(app_ / "common"))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << what;
    }
    // Atomic because the download runs on the refresh's own thread. In the late-answer test it
    // runs even after RefreshRecommendList has returned.
    std::atomic<int> downloads_{0};  // counted on the check's own thread
};

// Uses the real cloud source end to end. The version-13 list replaces version 12, the saved site
// titled 示例邮箱 moves from old-mail to the new list's address, and the other saved site keeps its
// own address.
TEST_F(RecommendRefreshTest, ANewerListFromTheCloudReplacesTheOldAndRenamesSavedSites) {
    nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(12));
    EXPECT_TRUE(
        nqx::quicklogin::RefreshRecommendList(store_, kAccountFile, nqx::quicklogin::CloudRecommendSource()));
    const std::string list = ListText();
    EXPECT_NE(list.find("version=\"13\""), std::string::npos);
    CSiteStore::KeyValues sites;
    int version = 0;
    // Reads the version back through the store's parser, so the new file must parse as well as
    // contain the text.
    store_.ReadUrlList(sites, version, "common\\SysRecommend.xml");
    EXPECT_EQ(version, 13);
    const std::string saved = AccountText();
    EXPECT_NE(saved.find("name=\"https://mail.example.com/login\" title=\"示例邮箱\""), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("name=\"https://other.example.org/\""), std::string::npos);
    EXPECT_EQ(saved.find("old-mail"), std::string::npos);
}

TEST_F(RecommendRefreshTest, AListAsNewAsTheCloudsIsNotDownloaded) {
    nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(13));
    // Equal versions mean no download at all: the counter stays 0 and the call reports false.
    EXPECT_FALSE(
        nqx::quicklogin::RefreshRecommendList(store_, kAccountFile, DownloadGiving(RecommendList(13))));
    EXPECT_EQ(downloads_.load(), 0);
    EXPECT_EQ(ListText(), RecommendList(13));
    EXPECT_EQ(AccountText(), kSavedSites);
}

TEST_F(RecommendRefreshTest, AnUnreachableCloudLeavesEverything) {
    nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(12));
    // The shared cloud is set back online right after the call and before any check. A version
    // query that cannot reach the cloud means the download is never tried.
    VirtualCloud::Control("offline");
    const bool replaced =
        nqx::quicklogin::RefreshRecommendList(store_, kAccountFile, DownloadGiving(RecommendList(13)));
    VirtualCloud::Control("online");
    EXPECT_FALSE(replaced);
    EXPECT_EQ(downloads_.load(), 0);
    ExpectOldListAndSitesKept("offline");
}

TEST_F(RecommendRefreshTest, ATruncatedWrongVersionOrHostileListLeavesTheOldOne) {
    const std::string whole = RecommendList(13);
    // withUrl swaps the shop address in the version-13 list. withVersion replaces the 12
    // characters of version="13" with the given value.
    auto withUrl = [&](const std::string& url) {
        std::string list = whole;
        const std::string old = "https://www.shop.net/member/login";
        list.replace(list.find(old), old.size(), url);
        return list;
    };
    auto withVersion = [&](const std::string& version) {
        std::string list = whole;
        list.replace(list.find("version=\"13\""), 12, "version=\"" + version + "\"");
        return list;
    };
    std::string deep = "<SysRecommend version=\"13\">";
    // A version-13 root followed by 200 nested, unclosed <g> elements.
    for (int i = 0; i < 200; ++i) deep += "<g>";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"cut before the root's end", whole.substr(0, whole.rfind("</SysRecommend>"))},
        {"empty", ""},
        {"not XML", "<html><body>503 Service Unavailable</body>"},
        {"older version", RecommendList(12)},
        {"newer than announced", RecommendList(14)},
        {"version with trailing text", withVersion("13abc")},
        {"version with a sign", withVersion("+13")},
        {"no version", "<SysRecommend><Group name=\"a\" /></SysRecommend>"},
        {"file address", withUrl("file:///C:/Windows/win.ini")},
        {"script address", withUrl("javascript:alert(document.cookie)")},
        {"switch in the address", withUrl("https://x.example.com/ -extoff")},
        {"quote in the address", withUrl("https://x.example.com/&quot; -k")},
        {"nested too deep", deep},
    };
    for (const Case& c : cases) {
        // Rewritten for each case, so every case starts from version 12.
        nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(12));
        EXPECT_FALSE(nqx::quicklogin::RefreshRecommendList(store_, kAccountFile, DownloadGiving(c.bytes)))
            << c.what;
        ExpectOldListAndSitesKept(c.what);
    }
    // Every case reaches the download, so each rejection happens while checking the downloaded
    // bytes, not before fetching them.
    EXPECT_EQ(downloads_.load(), static_cast<int>(std::size(cases)));
}

// A cloud that takes longer than the check's time-out: the page goes on with the list it has, and
// the late answer, a newer list, changes nothing when it comes.
TEST_F(RecommendRefreshTest, ACloudThatAnswersTooLateIsGivenUpAndChangesNothing) {
    nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(12));
    // A manual-reset event held through a shared_ptr. The wrapping ask lambda keeps its own copy,
    // so the handle stays open even if the query outlives this scope.
    auto gate = std::make_shared<nqx::win::UniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    RecommendSource source = DownloadGiving(RecommendList(13));
    const auto ask = source.ask;
    std::atomic<bool> answered{false};
    // Wraps the real version query so it blocks until the gate opens, for up to 30 s, and then
    // records that it answered.
    source.ask = [gate, ask, &answered](const char* client, const char* local, char* address,
                                        int32_t* version) {
        ::WaitForSingleObject(gate->get(), 30000);
        const uint32_t code = ask(client, local, address, version);
        answered = true;
        return code;
    };
    // With a 300 ms time-out, the call must give up and return false while the query is still
    // blocked.
    EXPECT_FALSE(nqx::quicklogin::RefreshRecommendList(store_, kAccountFile, source, 300));
    EXPECT_FALSE(answered) << "returned before the cloud answered";
    ::SetEvent(gate->get());
    // Opening the gate lets the abandoned refresh carry on. The test waits for its download, pumps
    // a further 500 ms, and then expects the old list and sites to be unchanged.
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return downloads_.load() == 1; }, 10000));
    nqx::test::PumpMessagesFor(500);
    ExpectOldListAndSitesKept("late answer");
}

TEST_F(RecommendRefreshTest, TheThreadAnnouncesTheRefreshWhateverItAchieved) {
    struct Counter : Observer {
        // Counts only BLSubject notifications with code 5; notifications from other subjects or
        // with other codes are ignored.
        int UpdateMessage(Subject* subject, UINT code, WPARAM, LPARAM) override {
            if (subject == BLSubject::Instance() && code == 5) ++refreshed;
            return 0;
        }
        std::atomic<int> refreshed{0};
    } counter;
    BLSubject::Instance()->Attach(&counter);
    nqx::test::WriteFileBytes(app_ / "common" / "SysRecommend.xml", RecommendList(12));
    // The first run downloads a broken file. The refresh fails, yet the thread still announces
    // once and returns 0.
    nqx::quicklogin::SetRecommendSourceForTesting(DownloadGiving("<broken"));
    EXPECT_EQ(RecommendRefreshThreadProc(nqx::quicklogin::AccountFileName(token_)), 0u);
    EXPECT_EQ(counter.refreshed, 1);
    ExpectOldListAndSitesKept("broken download");
    nqx::quicklogin::SetRecommendSourceForTesting({});
    // With the testing source cleared, the thread's second run fetches from the virtual cloud, the
    // list reaches version 13, and it announces a second time.
    EXPECT_EQ(RecommendRefreshThreadProc(nqx::quicklogin::AccountFileName(token_)), 0u);
    EXPECT_EQ(counter.refreshed, 2);
    EXPECT_NE(ListText().find("version=\"13\""), std::string::npos);
    // Detached before the stack-held counter goes out of scope.
    BLSubject::Instance()->Detach(&counter);
}

}  // namespace
}  // namespace quicklogin_test
