// The client's panel link over a real CBrowserLink, a site store with a virtual token and the real
// browser channel: what the panel asks and does reaches the link, the store and a tab's reader, all
// with the token the client gives it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser_panel_link.h"
#include "channel_fixture.h"
#include "channel_reader.h"
#include "site_text.h"
#include "token_fixture.h"

namespace {

using nqx::channel::ChannelReader;
using nqx::channel::FieldText;
using nqx::channel::TakeResult;

constexpr char kList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<list version=\"3\">\n"
    "  <group name=\"Banks\">\n"
    "    <site text=\"Bank\" url=\"https://www.bank.com/login\">\n"
    "      <v tabTitle=\"main\" site_type=\"0\" password_id_type=\"0\" account_id_type=\"1\""
    " password_id=\"pwd\" account_id=\"user\"/>\n"
    "    </site>\n"
    "  </group>\n"
    "</list>\n";

constexpr wchar_t kSerial[] = L"NQ0000000000000001";
constexpr char kBankUrl[] = "https://www.bank.com/login";

class BrowserPanelLinkTest : public nqx::test::TokenStoreTest {
protected:
    void SetUp() override {
        TokenStoreTest::SetUp();
        nqx::test::WriteFileBytes(AppFile("common/SysRecommend.xml"), kList);
        // The link starts out seeing no token: whatever it sees later came through the panel link.
        browser_ = std::make_unique<CBrowserLink>(&store_, "common\\SysRecommend.xml", [] {
            return CBrowserLink::TokenView{NQLCOMM_NO_DEVICE, L"NQ0000000000000009"};
        });
        browser_->SetAddressSource([this] { return page_; });
        panel_ = std::make_unique<BrowserPanelLink>(*browser_, store_, [this] {
            return CBrowserLink::TokenView{tokenOpen_ ? device_ : NQLCOMM_NO_DEVICE, kSerial};
        });
        panel_->OpenSharedObjects();
        ASSERT_TRUE(tab_.Open());
    }

    PanelLink& Panel() { return *panel_; }
    std::map<std::wstring, std::wstring> Accounts() {
        std::map<std::wstring, std::wstring> accounts;
        std::string file(1, '\\');
        file.append(Panel().AccountFile());
        Panel().Store().ReadAccounts(Panel().Device(), accounts, file, kBankUrl);
        return accounts;
    }

    bool tokenOpen_ = true;
    std::wstring page_ = L"https://www.bank.com/login?from=home";
    std::unique_ptr<CBrowserLink> browser_;
    std::unique_ptr<BrowserPanelLink> panel_;
    ChannelReader tab_;
};

TEST_F(BrowserPanelLinkTest, CarriesThePanelsStepsToTheLinkTheStoreAndTheChannel) {
    EXPECT_EQ(Panel().Device(), device_);
    EXPECT_EQ(Panel().AccountFile(), "NQ0000000000000001.xml");
    EXPECT_EQ(&Panel().Store(), &store_);

    int32_t state = 0;
    Panel().GetPageState(state, "https://www.bank.com/login?from=home");
    EXPECT_EQ(state, PAGE_NO_ACCOUNT);
    EXPECT_EQ(Panel().GetSiteText(), L"Bank");
    EXPECT_EQ(Panel().GetSiteUrl(), L"https://www.bank.com/login");

    // Saving stores the account in the token's file, where the panel's own editors read it, and
    // fills the page with it.
    ASSERT_TRUE(Panel().SaveAccount(L"张三", L"Pa55-word"));
    EXPECT_EQ(Accounts(), (std::map<std::wstring, std::wstring>{{L"张三", L"Pa55-word"}}));
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/login", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.account), WStringToString(L"张三"));
    EXPECT_EQ(FieldText(record.password), "Pa55-word");

    Panel().GetPageState(state, "https://www.bank.com/login?from=home");
    EXPECT_EQ(state, PAGE_HAS_ACCOUNT);
    std::vector<std::string> names;
    ASSERT_TRUE(Panel().GetAccountNames(names));
    EXPECT_EQ(names, std::vector<std::string>{WStringToString(L"张三")});

    // A second account saved straight into the store (as the panel's editor does) is filled on request.
    store_.WriteWebSite(device_, {{"TTTT_user", "bob"}, {"PPPP_pwd", "pw-bob"}}, Panel().AccountFile(),
                        kBankUrl, "Bank");
    Panel().SendFillCommand(L"bob");
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.account), "bob");
    EXPECT_EQ(FieldText(record.password), "pw-bob");
    EXPECT_EQ(FieldText(record.url), kBankUrl);
    EXPECT_EQ(FieldText(record.account_id), "user");
    EXPECT_EQ(FieldText(record.password_id), "pwd");

    // An address of no recommended site leaves nothing matched.
    Panel().GetPageState(state, "https://www.elsewhere.org/");
    EXPECT_EQ(state, PAGE_NOT_SUPPORTED);
    EXPECT_EQ(Panel().GetSiteText(), L"");
    EXPECT_EQ(Panel().GetSiteUrl(), L"");
}

TEST_F(BrowserPanelLinkTest, ALookAlikeAddressIsOfferedNoAccountAndGetsNoCredentials) {
    int32_t state = 0;
    Panel().GetPageState(state, kBankUrl);
    ASSERT_TRUE(Panel().SaveAccount(L"alice", L"pw-alice"));
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kTaken);

    // A look-alike address: the panel is told of the site but offered no account, and a fill
    // asked for all the same is refused.
    page_ = L"https://www.bank.com;@evil.example/login";
    Panel().GetPageState(state, "https://www.bank.com;@evil.example/login");
    EXPECT_EQ(state, PAGE_NO_ACCOUNT);
    std::vector<std::string> names;
    EXPECT_FALSE(Panel().GetAccountNames(names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Panel().SendFillCommand(L"alice"));
    EXPECT_EQ(tab_.Take(L"https://www.bank.com;@evil.example/login", record), TakeResult::kNoRequest);
    tagBHOFILLINFO shared;
    ASSERT_TRUE(nqx::channel::test::ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(nqx::channel::test::AllZero(shared.password, sizeof(shared.password)));
}

TEST_F(BrowserPanelLinkTest, WithTheTokenClosedThereIsNoFileAndNothingIsOfferedOrSent) {
    int32_t state = 0;
    Panel().GetPageState(state, kBankUrl);
    ASSERT_TRUE(Panel().SaveAccount(L"alice", L"pw-alice"));
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kTaken);

    tokenOpen_ = false;
    EXPECT_EQ(Panel().Device(), NQLCOMM_NO_DEVICE);
    EXPECT_EQ(Panel().AccountFile(), "");
    Panel().GetPageState(state, kBankUrl);
    EXPECT_EQ(state, PAGE_NOT_SUPPORTED);
    std::vector<std::string> names;
    EXPECT_FALSE(Panel().GetAccountNames(names));
    EXPECT_FALSE(Panel().SaveAccount(L"mallory", L"pw"));
    Panel().SendFillCommand(L"alice");
    EXPECT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kNoRequest);
}

}  // namespace
