// The account-file operations that need no token, on written, damaged and hostile files.
#include <gtest/gtest.h>

#include <filesystem>

#include "NQLComm.h"
#include "notify/subject.h"
#include "store_fixture.h"

namespace {

using nqx::test::StoreFolders;

// kFile, with its leading backslash, is the name form the file-name operations take; kBare is the
// form WriteWebSite and GetKeyValues take; kName holds the same text as kBare but is the file's
// name inside the data folder, for the fixture's Read and Write.
constexpr char kFile[] = "\\NQ0000000000000001.xml";
constexpr char kBare[] = "NQ0000000000000001.xml";
constexpr char kName[] = "NQ0000000000000001.xml";

// Values are opaque to these operations; they are never decrypted here.
constexpr char kSites[] =
    "<Websites>\n"
    "    <WebSite name=\"www.five.com/\" title=\"Five\" time=\"5\">\n"
    "        <Property TTTT_u=\"QQ==\" PPPP_p=\"Qg==\" />\n"
    "    </WebSite>\n"
    "    <WebSite name=\"www.one.com/\" title=\"\xE4\xB8\x80\" time=\"1\" />\n"
    "    <WebSite name=\"www.three.com/login\" title=\"\xC8\xFD\" time=\"3\" />\n"
    "    <WebSite name=\"www.none.com/\" title=\"None\" />\n"
    "</Websites>\n";

// Each test gets its own data and application folders from StoreFolders, with a store over them.
class HostileFilesTest : public ::testing::Test, protected StoreFolders {};

TEST_F(HostileFilesTest, MySitesAreSortedLeastVisitedFirstWithBothTitleEncodings) {
    Write(kName, kSites);
    std::vector<tagMY_SITE> sites(2);
    ASSERT_TRUE(store_.GetMySites(sites, true, kFile));
    ASSERT_EQ(sites.size(), 4u);
    EXPECT_EQ(sites[0].name, L"www.none.com/");
    EXPECT_EQ(sites[0].time, 0);
    EXPECT_EQ(sites[1].title, L"一");  // UTF-8
    EXPECT_EQ(sites[2].title, L"三");  // not UTF-8: read as GBK
    EXPECT_EQ(sites[2].time, 3);
    EXPECT_EQ(sites[3].time, 5);
    ASSERT_TRUE(store_.GetMySites(sites, false, kFile));
    EXPECT_EQ(sites[0].title, L"Five");
}

// With no account file every lookup and edit fails and the output vector is emptied. RenameWebSite
// returns nothing, so the last line checks that none of these calls created the file.
TEST_F(HostileFilesTest, WithoutAFileNothingMatchesAndNothingIsCreated) {
    std::vector<tagMY_SITE> sites(1);
    EXPECT_FALSE(store_.GetMySites(sites, true, kFile));
    EXPECT_TRUE(sites.empty());
    EXPECT_FALSE(store_.HasAccount(kFile, "www.five.com/"));
    EXPECT_FALSE(store_.AddVisitTime(kFile, "www.five.com/"));
    EXPECT_FALSE(store_.DeleteWebSite(kFile, "www.five.com/"));
    store_.RenameWebSite(kFile, {{"Five", "www.new.com/"}});
    EXPECT_FALSE(std::filesystem::exists(DataFile(kName)));
}

TEST_F(HostileFilesTest, VisitsRenamesAndDeletionsRewriteTheFileAsExpected) {
    Write(kName, kSites);
    EXPECT_TRUE(store_.HasAccount(kFile, "mail.five.org/"));  // the site name alone
    EXPECT_FALSE(store_.HasAccount(kFile, "www.six.com/"));
    EXPECT_TRUE(store_.AddVisitTime(kFile, "www.none.com/"));  // missing count: now 1
    EXPECT_TRUE(store_.AddVisitTime(kFile, "www.five.com/"));
    EXPECT_FALSE(store_.AddVisitTime(kFile, "www.five.com"));  // exactly as stored only
    // Only Five is renamed: the empty new name for None and the 260-character one for the other
    // title leave those sites' names as they were.
    store_.RenameWebSite(
        kFile, {{"Five", "www.5.com/login"}, {"None", ""}, {"\xE4\xB8\x80", std::string(260, 'x')}});
    EXPECT_TRUE(store_.DeleteWebSite(kFile, "www.three.com/other"));  // the same prefix
    // The rewrite keeps element order and attribute order, appending time after title on the none
    // site.
    EXPECT_EQ(Read(kName),
              "<Websites>\n"
              "    <WebSite name=\"www.5.com/login\" title=\"Five\" time=\"6\">\n"
              "        <Property TTTT_u=\"QQ==\" PPPP_p=\"Qg==\" />\n"
              "    </WebSite>\n"
              "    <WebSite name=\"www.one.com/\" title=\"\xE4\xB8\x80\" time=\"1\" />\n"
              "    <WebSite name=\"www.none.com/\" title=\"None\" time=\"1\" />\n"
              "</Websites>\n");
}

// Texts: an unclosed element, an empty file, a byte-order mark before an unfinished root, 50,000
// nested elements, and a title of 5u << 20 = 5,242,880 bytes.
TEST_F(HostileFilesTest, DamagedOrHostileAccountFilesAreNeverReplaced) {
    std::string deep = "<Websites>";
    for (int i = 0; i < 50000; ++i) deep += "<WebSite name=\"www.five.com/\">";
    const std::string damaged[] = {
        "<Websites><WebSite name=\"www.five.com/\" time=\"5\"></Websites>",
        "",
        "\xEF\xBB\xBF<Websites",
        deep,
        "<Websites><WebSite name=\"www.five.com/\" title=\"" + std::string(5u << 20, 'x') + "\"/></Websites>",
    };
    for (const std::string& text : damaged) {
        Write(kName, text);
        std::vector<tagMY_SITE> sites;
        EXPECT_FALSE(store_.GetMySites(sites, true, kFile));
        EXPECT_FALSE(store_.HasAccount(kFile, "www.five.com/"));
        EXPECT_FALSE(store_.AddVisitTime(kFile, "www.five.com/"));
        EXPECT_FALSE(store_.DeleteWebSite(kFile, "www.five.com/"));
        store_.RenameWebSite(kFile, {{"Five", "www.5.com/"}});
        store_.WriteWebSite(NQLCOMM_NO_DEVICE, {{"TTTT_u", "alice"}}, kBare, "www.five.com/", "Five");
        // values starts with an entry so the check at 198 shows GetKeyValues empties it even when
        // the file cannot be read.
        CSiteStore::KeyValues values{{"old", "x"}};
        store_.GetKeyValues(NQLCOMM_NO_DEVICE, values, kBare, "www.five.com/", "TTTT_u", "alice");
        EXPECT_TRUE(values.empty());
        // Byte-for-byte equality after every write attempt shows no call replaced the file; the
        // first 40 bytes label a failing case.
        EXPECT_EQ(Read(kName), text) << text.substr(0, 40);
    }
}

TEST_F(HostileFilesTest, NamesOutsideTheDataFolderAreRefused) {
    Write(kName, kSites);
    nqx::test::WriteFileBytes(AppFile("outside.xml"), kSites);
    // This name climbs from the data folder to the sibling application folder, where outside.xml
    // really exists, so its refusal cannot come from a missing file.
    const std::string outside = "\\..\\" + app_.path().filename().string() + "\\outside.xml";
    const std::string names[] = {"\\..\\x.xml", outside, "\\sub\\x.xml", "\\C:x.xml", "\\CON", "\\nul.xml",
                                 "\\", "NQ0000000000000001.xml", "\\\xFF.xml",
                                 // Only a serial's letters, digits and '-' make an account file name.
                                 "\\NQ_01.xml", "\\NQ 01.xml", "\\NQ.01.xml", "\\NQ01.XML", "\\NQ01",
                                 "\\.xml", "\\\xB2\xE2.xml", "\\" + std::string(65, 'A') + ".xml",
                                 "\\NQ01.xml:x", "\\NQ01.xml\\"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<tagMY_SITE> sites;
        EXPECT_FALSE(store_.GetMySites(sites, true, name));
        EXPECT_FALSE(store_.AddVisitTime(name, "www.five.com/"));
        EXPECT_FALSE(store_.DeleteUserFile(name));
    }
    // The bare-name form is refused too; 226 checks that no made.xml appeared beside the data
    // folder.
    EXPECT_FALSE(
        store_.WriteWebSite(NQLCOMM_NO_DEVICE, {{"TTTT_u", "alice"}}, "..\\made.xml", "www.a.com/", "A"));
    // A well-formed serial name is accepted by the same calls, so the refusals above come from the
    // names alone.
    Write("NQ-01ab.xml", kSites);
    std::vector<tagMY_SITE> sites;
    EXPECT_TRUE(store_.GetMySites(sites, true, "\\NQ-01ab.xml"));
    EXPECT_TRUE(store_.DeleteUserFile("\\NQ-01ab.xml"));
    EXPECT_FALSE(std::filesystem::exists(data_.path().parent_path() / "made.xml"));
    // Neither the file outside the data folder nor the real account file was touched by the
    // refused calls.
    EXPECT_EQ(nqx::test::ReadFileBytes(AppFile("outside.xml")), kSites);
    EXPECT_TRUE(std::filesystem::exists(DataFile(kName)));
}

// NQLCOMM_NO_DEVICE leaves the store without a token: with no file, the save fails but still
// leaves an empty root element.
TEST_F(HostileFilesTest, WithoutATokenNothingIsSavedButTheEmptyFile) {
    EXPECT_FALSE(store_.WriteWebSite(NQLCOMM_NO_DEVICE, {{"PPPP_p", "secret"}, {"TTTT_u", "alice"}}, kBare,
                                     "www.a.com/", "A"));
    EXPECT_EQ(Read(kName), "<Websites />\n");
    Write(kName, kSites);
    // A stored account with a new password: the value cannot be encrypted, so the file stays.
    EXPECT_FALSE(store_.WriteWebSite(NQLCOMM_NO_DEVICE, {{"PPPP_p", "secret"}, {"TTTT_u", "alice"}}, kBare,
                                     "www.five.com/", "Five"));
    // UpdateAccount and DeleteAccount fail the same way, and 241 shows the file bytes unchanged.
    EXPECT_FALSE(store_.UpdateAccount(NQLCOMM_NO_DEVICE, kFile, "www.five.com/", "alice", "secret"));
    EXPECT_FALSE(store_.DeleteAccount(NQLCOMM_NO_DEVICE, kFile, "www.five.com/", "alice"));
    EXPECT_EQ(Read(kName), kSites);
}

// Records each code the subject sends; the destructor detaches it so the singleton keeps no
// pointer to an observer that has gone out of scope.
class RecordingObserver : public Observer {
public:
    int UpdateMessage(Subject*, UINT code, WPARAM, LPARAM) override {
        codes.push_back(code);
        return 0;
    }
    ~RecordingObserver() { BLSubject::Instance()->Detach(this); }
    std::vector<UINT> codes;
};

// DeleteUserFile returns true only while the file exists, yet both calls send code 4, so observers
// are told of a deletion even when nothing was there.
TEST_F(HostileFilesTest, DeletingTheUserFileNotifiesEvenWhenNothingWasThere) {
    Write(kName, kSites);
    RecordingObserver observer;
    BLSubject::Instance()->Attach(&observer);
    EXPECT_TRUE(store_.DeleteUserFile(kFile));
    EXPECT_FALSE(std::filesystem::exists(DataFile(kName)));
    EXPECT_FALSE(store_.DeleteUserFile(kFile));
    EXPECT_EQ(observer.codes, (std::vector<UINT>{4, 4}));
}

}  // namespace
