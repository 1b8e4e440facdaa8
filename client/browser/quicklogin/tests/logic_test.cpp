// Titles, icons and the browser start of the quick-login windows.
#include <gtest/gtest.h>

#include "site_browser.h"
#include "site_title.h"

namespace {

using nqx::quicklogin::FormatSiteTitle;

// Boundary rows: with max 10, a 17-unit title keeps its whole tail and an 18-unit one is cut. With
// max 6, the 9-unit Chinese title keeps its 3-unit tail, and the 11-unit one is cut to 4 units.
TEST(SiteTitle, BreaksLongTitlesAfterMaxAndCutsLongSecondLines) {
    struct Case {
        std::wstring title;
        int max, dot;
        std::wstring expected;
    } cases[] = {
        {L"0123456789", 10, 5, L"0123456789"},
        {L"0123456789A", 10, 5, L"0123456789\nA"},
        {L"0123456789ABCDEFG", 10, 5, L"0123456789\nABCDEFG"},
        {L"0123456789ABCDEFGH", 10, 5, L"0123456789\nABCDE..."},
        {L"中文站点名称很长的", 6, 4, L"中文站点名称\n很长的"},
        {L"中文站点名称很长的标题", 6, 4, L"中文站点名称\n很长的标..."},
        {L"abc", 6, 4, L"abc"},
        // No usable layout: titles stay as they are rather than being cut anywhere.
        {L"a title longer than anything", -1, -1, L"a title longer than anything"},
        {L"a title longer than anything", 0, 4, L"a title longer than anything"},
        {L"a title longer", 5, -1, L"a title longer"},
    };
    for (const Case& c : cases) {
        // The max and dot values are streamed into the failure message, because several rows share
        // the same title and only the layout tells them apart.
        EXPECT_EQ(FormatSiteTitle(c.title, c.max, c.dot), c.expected) << c.max << " " << c.dot;
    }
}

TEST(SiteTitle, IconIsTheFirstRecommendedSiteWithExactlyThatUrl) {
    std::vector<tagRECOMMEND_GROUP> groups{{L"a",
                                            {{L"x", L"https://a.example.com/", L"first.png", {}},
                                             {L"y", L"https://b.example.com/", L"b.png", {}}}},
                                           {L"b", {{L"z", L"https://a.example.com/", L"second.png", {}}}}};
    EXPECT_EQ(nqx::quicklogin::SiteIconOf(groups, L"https://a.example.com/"), L"first.png");
    EXPECT_EQ(nqx::quicklogin::SiteIconOf(groups, L"https://b.example.com/"), L"b.png");
    // Matching is plain string equality: a different letter case or a missing trailing slash finds
    // nothing, and the result is an empty string.
    EXPECT_EQ(nqx::quicklogin::SiteIconOf(groups, L"https://A.example.com/"), L"");
    EXPECT_EQ(nqx::quicklogin::SiteIconOf(groups, L"https://a.example.com"), L"");
}

TEST(SiteBrowser, StartsOnlyWebAddressesAndAlwaysAsOneQuotedArgument) {
    std::vector<std::wstring> started;
    // Swaps the global browser starter for a recorder so that no process is launched. It is reset
    // to an empty function at the end, so later tests do not see this lambda.
    nqx::quicklogin::SetBrowserStarter(
        [&](HWND, const std::wstring& program, const std::wstring& parameters) {
            // Every accepted address must be started with this same program.
            EXPECT_EQ(program, L"iexplore.exe");
            started.push_back(parameters);
        });
    // The rejected rows cover non-web schemes, text that would add switches or quotes to the
    // command line, tabs and spaces, empty hosts and odd host forms, non-ASCII hosts, backslashes
    // and the empty string.
    struct Case {
        std::wstring url;
        bool opens;
    } cases[] = {
        {L"https://mail.example.com/login", true},
        {L"http://shop.example.net/a?b=1&c=%20", true},
        {L"HTTPS://Example.com", true},
        {L"file:///C:/Windows/system32/calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"-k https://example.com", false},
        {L"https://example.com\" -extoff \"x", false},
        {L"https://example.com -nohome", false},
        {L"https://example.com\t-private", false},
        {L"https://", false},
        {L"https:///path", false},
        {L"http://@example.com", false},
        {L"https://例子.cn/", false},
        {L"https://example.com\\..\\x", false},
        {L"", false},
        {L"mailto:a@example.com", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check counts only this url's start.
        started.clear();
        EXPECT_EQ(nqx::quicklogin::OpenSiteInBrowser(nullptr, c.url), c.opens) << c.url.c_str();
        if (c.opens) {
            ASSERT_EQ(started.size(), 1u);
            // An accepted url goes to the starter as one argument, wrapped in double quotes and
            // unchanged inside.
            EXPECT_EQ(started[0], L"\"" + c.url + L"\"");
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
    nqx::quicklogin::SetBrowserStarter({});
}

}  // namespace
