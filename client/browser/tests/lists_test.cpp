// The recommended-site list and the feedback list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "site_text.h"
#include "store_fixture.h"

namespace {

using nqx::test::StoreFolders;

// The second group uses other element names (other, x) and still reads as a group of sites; it
// holds a duplicate text Shop A, a text with invalid UTF-8 and an element with no attributes,
// which 333, 334 and 390 to 393 check.
constexpr char kRecommend[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<list version=\"12\">\n"
    "  <group name=\"\xE8\xB4\xAD\xE7\x89\xA9\">\n"  // 购物
    "    <site text=\"Shop A\" url=\"www.shopa.com/login\" icon=\"a.png\"/>\n"
    "    <site text=\"\xE9\x82\xAE\xE7\xAE\xB1\" url=\"mail.example.com/\" icon=\"m.png\">\n"  // 邮箱
    "      <v tabTitle=\"one\" site_type=\"1\" password_id_type=\"2\" account_id_type=\"1\""
    " password_id=\"pwd\" account_id=\"user name\" hint_password_type=\"a\" hint_password_id_type=\"0\""
    " hint_password_id=\"c\" hint_account_type=\"input\" hint_account_id_type=\"\" hint_account_id=\"f\"/>\n"
    "      <v tabTitle=\"two\" password_id=\"p2\" account_id=\"u2\"/>\n"
    "    </site>\n"
    "    <site text=\"Shop C\" url=\"www.shopc.com/\"/>\n"
    "  </group>\n"
    "  <other name=\"News\">\n"
    "    <x text=\"Shop A\" url=\"www.second.com/\"/>\n"
    "    <x text=\"Bad \xC3(\" url=\"www.bad.com/\"/>\n"
    "    <x/>\n"
    "  </other>\n"
    "</list>\n";

// The list goes under the application folder's common folder, which the loaders reach through the
// relative name "common\\SysRecommend.xml".
class ListsTest : public ::testing::Test, protected StoreFolders {
protected:
    void WriteRecommend(const std::string& text) {
        nqx::test::WriteFileBytes(AppFile("common/SysRecommend.xml"), text);
    }
};

TEST_F(ListsTest, RecommendedListKeepsOrderVariantsAndChineseTexts) {
    WriteRecommend(kRecommend);
    std::vector<tagRECOMMEND_GROUP> groups(3);  // cleared first
    ASSERT_TRUE(store_.LoadSysRecommend(groups, "common\\SysRecommend.xml"));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"购物");
    ASSERT_EQ(groups[0].sites.size(), 3u);
    EXPECT_EQ(groups[0].sites[0].variants.size(), 0u);
    const tagRECOMMEND_SITE& mail = groups[0].sites[1];
    EXPECT_EQ(mail.text, L"邮箱");
    EXPECT_EQ(mail.url, L"mail.example.com/");
    EXPECT_EQ(mail.icon, L"m.png");
    ASSERT_EQ(mail.variants.size(), 2u);
    const tagLOGIN_TAB& v = mail.variants[0];
    // fields and expected pair the first variant's twelve attributes in the same order; the loop
    // reports the index of any mismatch.
    const std::wstring fields[] = {
        v.tabTitle,         v.site_type,         v.password_id_type,     v.account_id_type,
        v.password_id,      v.account_id,        v.hint_password_type,   v.hint_password_id_type,
        v.hint_password_id, v.hint_account_type, v.hint_account_id_type, v.hint_account_id};
    const std::wstring expected[] = {L"one", L"1", L"2", L"1",     L"pwd", L"user name",
                                     L"a",   L"0", L"c", L"input", L"",    L"f"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fields[i], expected[i]) << i;
    // A variant without the hint attributes has them empty.
    EXPECT_EQ(mail.variants[1].tabTitle, L"two");
    EXPECT_EQ(mail.variants[1].hint_account_id, L"");
    EXPECT_EQ(mail.variants[1].site_type, L"");
    // Undecodable and missing texts are empty.
    EXPECT_EQ(groups[1].sites[1].text, L"");
    EXPECT_EQ(groups[1].sites[2].url, L"");
}

// The reader leaves out the login forms the browser helper object could not act on: locator kinds
// and site types it does not read, identifiers it could not compare whole.
TEST_F(ListsTest, LoginFormsTheHelperCannotUseAreLeftOut) {
    // Each case starts from a form with only password_id and account_id, overrides or adds the
    // case's attributes, and writes that form before a second variant that is always usable; kept
    // says whether the first form survives.
    struct Case {
        const char* what;
        std::map<std::string, std::string> changes;  // to a usable form
        bool kept;
    };
    // From the rows: locator kinds pass as the digits 1 and 2 but not as words or 3; site type 1
    // passes, 2 or a word does not; an identifier passes at 127 bytes and fails at 128; an empty
    // field, a character outside GBK, a hint kind word or an eight-letter hint type drops the
    // form.
    const Case cases[] = {
        {"usable as it is", {}, true},
        {"frames", {{"site_type", "1"}}, true},
        {"locators by name and by class", {{"account_id_type", "1"}, {"password_id_type", "2"}}, true},
        {"hints located by id",
         {{"hint_account_type", "input"}, {"hint_account_id_type", "0"}, {"hint_account_id", "h"}},
         true},
        {"an id of 127 bytes", {{"account_id", std::string(127, 'x')}}, true},
        {"kind written as a word", {{"account_id_type", "id"}}, false},
        {"kind by name as a word", {{"password_id_type", "name"}}, false},
        {"kind 3", {{"account_id_type", "3"}}, false},
        {"site type 2", {{"site_type", "2"}}, false},
        {"site type as a word", {{"site_type", "frame"}}, false},
        {"no user-name field", {{"account_id", ""}}, false},
        {"no password field", {{"password_id", ""}}, false},
        {"an id of 128 bytes", {{"password_id", std::string(128, 'x')}}, false},
        {"an id without a GBK form", {{"account_id", "u\xF0\x9F\x98\x80"}}, false},
        {"hint kind as a word", {{"hint_password_id_type", "class"}, {"hint_password_id", "h"}}, false},
        {"hint type too long", {{"hint_account_type", "inputbox"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // std::map orders attributes by name, so the element text depends only on the final set of
        // attributes.
        std::map<std::string, std::string> form{{"password_id", "pwd"}, {"account_id", "user"}};
        for (const auto& [name, value] : c.changes) form[name] = value;
        std::string element = "<v";
        for (const auto& [name, value] : form) element += " " + name + "=\"" + value + "\"";
        WriteRecommend("<list version=\"1\"><g name=\"g\"><s text=\"Bank\" url=\"https://www.bank.com/\">" +
                       element +
                       "/><v tabTitle=\"second\" password_id=\"p2\" account_id=\"u2\"/></s></g></list>");
        std::vector<tagRECOMMEND_GROUP> groups;
        ASSERT_TRUE(store_.LoadSysRecommend(groups, "common\\SysRecommend.xml"));
        // at() throws if the group or site was dropped, failing the case instead of reading past
        // the end.
        const auto& variants = groups.at(0).sites.at(0).variants;
        // The site stays listed with the forms that are usable.
        ASSERT_EQ(variants.size(), c.kept ? 2u : 1u);
        // The always-usable variant is written last, so it stays last whether or not the first
        // form is dropped.
        EXPECT_EQ(variants.back().tabTitle, L"second");
    }
}

TEST_F(ListsTest, UrlListHasVersionAndFirstUrlPerText) {
    WriteRecommend(kRecommend);
    CSiteStore::KeyValues urls{{"stale", "x"}};
    int version = -1;
    store_.ReadUrlList(urls, version, "common\\SysRecommend.xml");
    EXPECT_EQ(version, 12);
    EXPECT_EQ(urls.count("stale"), 0u);
    EXPECT_EQ(urls.at("Shop A"), "www.shopa.com/login");
    EXPECT_EQ(urls.at("\xE9\x82\xAE\xE7\xAE\xB1"), "mail.example.com/");  // stored bytes, not decoded
    EXPECT_EQ(urls.at("Bad \xC3("), "www.bad.com/");
    EXPECT_EQ(urls.at(""), "");

    // A readable root without a version attribute sets version to 0, and a group without sites
    // gives no entries.
    WriteRecommend("<list><g/></list>");
    store_.ReadUrlList(urls, version, "common\\SysRecommend.xml");
    EXPECT_EQ(version, 0);
    EXPECT_TRUE(urls.empty());
}

// A file that is missing or cannot be read leaves version at its old value, unlike the readable
// file without a version at 397.
TEST_F(ListsTest, MissingDamagedOrHostileListsReadAsEmpty) {
    std::vector<tagRECOMMEND_GROUP> groups;
    CSiteStore::KeyValues urls;
    int version = 7;
    EXPECT_FALSE(store_.LoadSysRecommend(groups, "common\\SysRecommend.xml"));
    store_.ReadUrlList(urls, version, "common\\SysRecommend.xml");
    EXPECT_EQ(version, 7);  // unchanged when the file cannot be read

    const std::string hostile[] = {
        "<list version=\"3\"><g><s text=\"a\"></g>",                 // not well-formed
        std::string(200000, '<').insert(0, "<list version=\"3\">"),  // nonsense
        [] {
            std::string deep = "<list version=\"3\">";
            for (int i = 0; i < 100000; ++i) deep += "<g>";
            return deep;
        }(),                                                                            // deep nesting
        "<list version=\"3\"><g name=\"" + std::string(5u << 20, 'x') + "\"/></list>",  // oversize
    };
    // Each text must fail to load, leave groups empty and empty urls while version keeps its old
    // value.
    for (const std::string& text : hostile) {
        WriteRecommend(text);
        EXPECT_FALSE(store_.LoadSysRecommend(groups, "common\\SysRecommend.xml"));
        EXPECT_TRUE(groups.empty());
        store_.ReadUrlList(urls, version, "common\\SysRecommend.xml");
        EXPECT_EQ(version, 7);
        EXPECT_TRUE(urls.empty());
    }
}

// With no feedback file the list reads empty; each AddFeedback appends one WebSite element, in
// call order.
TEST_F(ListsTest, FeedbackIsAppendedInOrderAndWrittenAsExpected) {
    std::vector<tagFEEDBACK_SITE> reports;
    store_.GetFeedbackList(reports);
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(store_.AddFeedback("www.a.com", "", "2026/12/14"));
    ASSERT_TRUE(store_.AddFeedback("www.\xE4\xB8\xAD.com/?q=\"&<", "\xE5\x90\x8D", "2026/12/15"));
    // The url holding a double quote is written in single quotes with it, & and < escaped; reading
    // back at 445 gives the original bytes.
    EXPECT_EQ(Read("NQL_UserFeedback.xml"),
              "<FeedbackList>\n"
              "    <WebSite url=\"www.a.com\" name=\"\" date=\"2026/12/14\" />\n"
              "    <WebSite url='www.\xE4\xB8\xAD.com/?q=&quot;&amp;&lt;' name=\"\xE5\x90\x8D\" "
              "date=\"2026/12/15\" />\n"
              "</FeedbackList>\n");
    store_.GetFeedbackList(reports);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_STREQ(reports[0].url, "www.a.com");
    EXPECT_STREQ(reports[0].name, "");
    EXPECT_STREQ(reports[1].url, "www.\xE4\xB8\xAD.com/?q=\"&<");
    EXPECT_STREQ(reports[1].date, "2026/12/15");
    EXPECT_EQ(Utf8ToWString(reports[1].name), L"名");
}

TEST_F(ListsTest, FeedbackFieldsAreCutToFitWithoutSplittingCharacters) {
    // 255 bytes fit the URL field; the 86th three-byte character does not.
    std::string url;
    for (int i = 0; i < 90; ++i) url += "\xE4\xB8\xAD";
    // The element names any and b are still read as reports, and missing attributes read as empty.
    // Traced: the url is 90 × 3 = 270 bytes and is cut to 255, which is 85 whole characters; the
    // ASCII name of 300 and date of 40 are cut to 127 and 31 bytes.
    Write("NQL_UserFeedback.xml", "<FeedbackList><any url=\"" + url + "\" name=\"" + std::string(300, 'n') +
                                      "\" date=\"" + std::string(40, '9') + "\"/><b/></FeedbackList>");
    std::vector<tagFEEDBACK_SITE> reports;
    store_.GetFeedbackList(reports);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(std::strlen(reports[0].url), 255u);
    EXPECT_EQ(std::string(reports[0].url), url.substr(0, 255));
    EXPECT_EQ(std::strlen(reports[0].name), 127u);
    EXPECT_EQ(std::strlen(reports[0].date), 31u);
    EXPECT_STREQ(reports[1].url, "");
}

// Each text (an unclosed element, a comment with no root, 100,000 '<') must make AddFeedback fail
// without rewriting the file, and reading gives no reports.
TEST_F(ListsTest, DamagedFeedbackListIsNeverReplaced) {
    const std::string damaged[] = {"<FeedbackList><WebSite url=\"a\"></FeedbackList>", "<!-- no root -->",
                                   std::string(100000, '<')};
    for (const std::string& text : damaged) {
        Write("NQL_UserFeedback.xml", text);
        EXPECT_FALSE(store_.AddFeedback("www.a.com", "", "2026/12/14"));
        EXPECT_EQ(Read("NQL_UserFeedback.xml"), text);
        std::vector<tagFEEDBACK_SITE> reports;
        store_.GetFeedbackList(reports);
        EXPECT_TRUE(reports.empty());
    }
}

}  // namespace
