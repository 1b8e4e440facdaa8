// The recommended-site list the client ships, end to end: the build's own copy of
// common\SysRecommend.xml read by the site store (as the quick-login page and the side panel read
// it), accounts saved and one chosen through the side panel's link over a virtual token, the
// request in the browser channel, and NQX_BHO.dll, made through its class factory, filling a login
// page of each shipped site. The pages are written as those sites lay out their forms; nothing in
// them is taken from the list.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bho_library.h"
#include "browser_panel_link.h"
#include "channel_fixture.h"
#include "site_text.h"
#include "test_page_com.h"
#include "token_fixture.h"

namespace nqx::bho::test {
namespace {

constexpr wchar_t kSerial[] = L"NQ0000000000000001";

// A login page of one site: the tab's page, the frames it embeds and the two fields a fill must
// reach. Decoys are fields of the same kinds that must stay empty.
struct LoginPage {
    TestDocument top;
    std::vector<std::unique_ptr<TestDocument>> frameDocuments;
    std::vector<std::unique_ptr<TestFrame>> frames;
    TestElement* account = nullptr;
    TestElement* password = nullptr;
    std::vector<TestElement*> decoys;
    std::vector<TestElement*> hints;  // styled elements over the fields, clicked before they are filled

    TestElement* Add(TestDocument& document, const wchar_t* tag, std::optional<std::wstring> type,
                     const wchar_t* id, const wchar_t* name, const wchar_t* className = L"",
                     bool styled = false) {
        document.elements.push_back(std::make_unique<TestElement>(tag, std::move(type), id, name, styled));
        document.elements.back()->className = className;
        return document.elements.back().get();
    }
    TestDocument& AddFrame(const std::wstring& url) {
        frameDocuments.push_back(std::make_unique<TestDocument>());
        frames.push_back(std::make_unique<TestFrame>(url, frameDocuments.back().get()));
        top.embedded.push_back(frames.back()->unknown());
        return *frameDocuments.back();
    }
};

struct ShippedSite {
    const wchar_t* text;     // the site's name in the list
    const wchar_t* pageUrl;  // where the quick-login page sends the browser, as a user lands there
    std::function<void(LoginPage&)> build;
};

const ShippedSite kShippedSites[] = {
    {L"示例邮箱", L"https://mail.example.com/login?lang=zh",
     [](LoginPage& p) {
         p.decoys.push_back(p.Add(p.top, L"INPUT", L"text", L"search", L"q"));
         p.account = p.Add(p.top, L"INPUT", L"text", L"user", L"u");
         p.password = p.Add(p.top, L"INPUT", L"password", L"pwd", L"p");
     }},
    {L"Example Webmail", L"https://www.webmail.example.org/",
     [](LoginPage& p) {
         // The form lives in a frame of the site; the page's own search box is not its business.
         p.decoys.push_back(p.Add(p.top, L"INPUT", L"text", L"login", L"login"));
         TestDocument& frame = p.AddFrame(L"https://www.webmail.example.org/auth/frame");
         p.hints.push_back(p.Add(frame, L"LABEL", std::nullopt, L"login_hint", L"", L"", true));
         p.account = p.Add(frame, L"INPUT", L"text", L"f-user", L"login");
         p.hints.push_back(p.Add(frame, L"LABEL", std::nullopt, L"pwd_hint", L"", L"", true));
         p.password = p.Add(frame, L"INPUT", L"password", L"f-pass", L"passwd");
     }},
    {L"示例商城", L"https://www.shop.example.net/member/login",
     [](LoginPage& p) {
         p.decoys.push_back(p.Add(p.top, L"INPUT", L"text", L"coupon", L"coupon", L"coupon-input"));
         p.account = p.Add(p.top, L"INPUT", L"text", L"m1", L"member", L"member-input");
         p.password = p.Add(p.top, L"INPUT", L"password", L"password", L"pw");
     }},
    {L"Example Books", L"https://www.books.example.com/signin",
     [](LoginPage& p) {
         p.account = p.Add(p.top, L"INPUT", L"email", L"email", L"email");
         p.password = p.Add(p.top, L"INPUT", L"password", L"b-pass", L"pass");
     }},
};

class ShippedListFill : public nqx::test::TokenStoreTest {
protected:
    void SetUp() override {
        TokenStoreTest::SetUp();
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        const std::filesystem::path shipped =
            std::filesystem::path(BinFolder()) / L"common" / L"SysRecommend.xml";
        ASSERT_TRUE(std::filesystem::exists(shipped)) << "the build puts the shipped list beside the client";
        std::filesystem::copy_file(shipped, AppFile("common/SysRecommend.xml"),
                                   std::filesystem::copy_options::overwrite_existing);
        library_ = std::make_unique<LoadedBho>();
        ASSERT_TRUE(library_->Loaded());
    }
    void TearDown() override {
        library_.reset();
        ::CoUninitialize();
    }

    // The side panel's link as the client makes it, over the shipped list and the open token.
    std::unique_ptr<CBrowserLink> NewBrowserLink(const std::wstring& pageUrl) {
        auto link = std::make_unique<CBrowserLink>(&store_, "common\\SysRecommend.xml", [] {
            return CBrowserLink::TokenView{NQLCOMM_NO_DEVICE, L""};
        });
        link->SetAddressSource([pageUrl] { return pageUrl; });
        return link;
    }
    CBrowserLink::TokenSource OpenToken() {
        return [this] { return CBrowserLink::TokenView{device_, kSerial}; };
    }

    std::unique_ptr<LoadedBho> library_;
};

TEST_F(ShippedListFill, EveryShippedSiteIsListedWithAFormTheHelperCanFill) {
    std::vector<tagRECOMMEND_GROUP> groups;
    ASSERT_TRUE(store_.LoadSysRecommend(groups, "common\\SysRecommend.xml"));
    std::map<std::wstring, const tagRECOMMEND_SITE*> listed;
    for (const tagRECOMMEND_GROUP& group : groups) {
        for (const tagRECOMMEND_SITE& site : group.sites) listed[site.text] = &site;
    }
    ASSERT_EQ(listed.size(), std::size(kShippedSites)) << "a shipped site without a page here is untested";
    for (const ShippedSite& site : kShippedSites) {
        SCOPED_TRACE(WStringToUtf8(site.text));
        ASSERT_TRUE(listed.count(site.text));
        EXPECT_FALSE(listed[site.text]->variants.empty()) << "no usable login form for a shipped site";
        // No site listed before it takes its pages by the looser rules of the match.
        auto browser = NewBrowserLink(site.pageUrl);
        browser->MatchSite(WStringToString(site.pageUrl));
        EXPECT_EQ(browser->GetSiteText(), site.text);
    }
}

TEST_F(ShippedListFill, TheChosenAccountLandsInTheFieldsOfEachShippedSite) {
    for (const ShippedSite& site : kShippedSites) {
        SCOPED_TRACE(WStringToUtf8(site.text));
        const std::string gbkPage = WStringToString(site.pageUrl);
        auto browser = NewBrowserLink(site.pageUrl);
        BrowserPanelLink panel(*browser, store_, OpenToken());
        panel.OpenSharedObjects();

        // The side panel on the site's page: supported, no account yet; two accounts added.
        int32_t state = 0;
        panel.GetPageState(state, gbkPage);
        ASSERT_EQ(state, PAGE_NO_ACCOUNT);
        EXPECT_EQ(panel.GetSiteText(), site.text);
        ASSERT_TRUE(panel.SaveAccount(L"alice@example.com", L"pw-Alice-1"));
        ASSERT_TRUE(panel.SaveAccount(L"张三", L"Pa55-张"));
        panel.GetPageState(state, gbkPage);
        ASSERT_EQ(state, PAGE_HAS_ACCOUNT);
        std::vector<std::string> names;
        ASSERT_TRUE(panel.GetAccountNames(names));
        EXPECT_EQ(names.size(), 2u);

        // The tab: the helper object attached to a browser showing the site's login page.
        LoginPage page;
        site.build(page);
        TestBrowser tab(site.pageUrl, &page.top);
        TestSite tabSite(&tab);
        atl::ComPtr<IObjectWithSite> helper = library_->NewObject();
        ASSERT_TRUE(helper);
        ASSERT_EQ(helper->SetSite(&tabSite), S_OK);

        // The user picks the first account in the panel; the page completes and the helper polls.
        panel.SendFillCommand(L"alice@example.com");
        ASSERT_TRUE(tab.FireDocumentComplete());
        EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return page.password->value() == L"pw-Alice-1"; }));
        EXPECT_EQ(page.account->value(), L"alice@example.com");
        EXPECT_EQ(page.password->value(), L"pw-Alice-1");

        // Then the other one: the same fields now hold it.
        panel.SendFillCommand(L"张三");
        EXPECT_TRUE(PumpUntil(kFillDeadlineMs, [&] { return page.password->value() == L"Pa55-张"; }));
        EXPECT_EQ(page.account->value(), L"张三");
        for (TestElement* decoy : page.decoys) EXPECT_EQ(decoy->value(), L"");
        for (TestElement* hint : page.hints) EXPECT_GE(hint->clicks, 1);

        // Taken: nothing of the password is left in the shared record.
        tagBHOFILLINFO shared;
        ASSERT_TRUE(nqx::channel::test::ReadShared(BHO_FILL_MAPPING, shared));
        EXPECT_TRUE(nqx::channel::test::AllZero(shared.password, sizeof(shared.password)));
        EXPECT_EQ(helper->SetSite(nullptr), S_OK);
    }
}

}  // namespace
}  // namespace nqx::bho::test
