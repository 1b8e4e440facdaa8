// CBrowserLink over a site store with a virtual token: the site it matches, the accounts it saves,
// and the requests it publishes into the channel, which a tab's reader then takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser_link.h"
#include "channel_fixture.h"
#include "channel_reader.h"
#include "site_text.h"
#include "token_fixture.h"
#include "win/handles.h"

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
    "      <v tabTitle=\"other\" password_id=\"p2\" account_id=\"u2\"/>\n"
    "    </site>\n"
    "    <site text=\"Bare\" url=\"https://www.bare.com/\"/>\n"
    "    <site text=\"Zeros\" url=\"https://www.zeros.com/\">\n"
    "      <v site_type=\"0\" password_id=\"pass0000word\" account_id=\"user0000id\"/>\n"
    "    </site>\n"
    "  </group>\n"
    "</list>\n";

class BrowserLinkTest : public nqx::test::TokenStoreTest {
protected:
    void SetUp() override {
        TokenStoreTest::SetUp();
        nqx::test::WriteFileBytes(AppFile("common/SysRecommend.xml"), kList);
        link_ = std::make_unique<CBrowserLink>(&store_, "common\\SysRecommend.xml", [this] {
            return CBrowserLink::TokenView{tokenOpen_ ? device_ : NQLCOMM_NO_DEVICE, L"NQ0000000000000001"};
        });
        link_->SetAddressSource([this] { return page_; });
        link_->OpenSharedObjects();
        ASSERT_TRUE(tab_.Open());
    }

    bool tokenOpen_ = true;
    std::wstring page_ = L"https://www.bank.com/login?from=home";
    std::unique_ptr<CBrowserLink> link_;
    ChannelReader tab_;
};

TEST_F(BrowserLinkTest, SavesAnAccountAndFillsThePageWithIt) {
    int32_t state = 0;
    link_->GetPageState(state, "https://www.bank.com/login?from=home");
    EXPECT_EQ(state, PAGE_NO_ACCOUNT);
    EXPECT_EQ(link_->GetSiteText(), L"Bank");

    EXPECT_TRUE(link_->SaveAccount(L"张三", L"Pa55-word"));
    link_->GetPageState(state, "https://www.bank.com/login?from=home");
    EXPECT_EQ(state, PAGE_HAS_ACCOUNT);
    std::vector<std::string> names;
    EXPECT_TRUE(link_->GetAccountNames(names));
    EXPECT_EQ(names, std::vector<std::string>{WStringToString(L"张三")});

    // Saving published a request for the account just saved.
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/login", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.account), WStringToString(L"张三"));
    EXPECT_EQ(FieldText(record.password), "Pa55-word");
    EXPECT_EQ(FieldText(record.url), "https://www.bank.com/login");
    EXPECT_EQ(FieldText(record.account_id), "user");
    EXPECT_EQ(FieldText(record.account_id_type), "1");
    EXPECT_EQ(FieldText(record.site_type), "0");

    link_->SendFillCommand(L"张三");
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.password), "Pa55-word");
}

TEST_F(BrowserLinkTest, PublishesNothingWhenThePageInFrontIsNotTheSite) {
    int32_t state = 0;
    link_->GetPageState(state, "https://www.bank.com/login");
    ASSERT_TRUE(link_->SaveAccount(L"alice", L"pw-alice"));
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kTaken);

    // The looser rules match the bank on look-alike addresses; the page shows as the bank without
    // accounts, no name is offered and a request never goes out.
    for (const wchar_t* lookAlike :
         {L"https://www.bank.evil.example/login", L"https://www.bank.com;@evil.example/login",
          L"http://www.bank.com/login"}) {
        SCOPED_TRACE(WStringToString(lookAlike));
        page_ = lookAlike;
        link_->GetPageState(state, WStringToString(lookAlike));
        EXPECT_EQ(state, PAGE_NO_ACCOUNT);
        EXPECT_EQ(link_->GetSiteText(), L"Bank");
        std::vector<std::string> names;
        EXPECT_FALSE(link_->GetAccountNames(names));
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(link_->SendFillCommand(L"alice"));
        tagBHOCOMMAND command;
        ASSERT_TRUE(nqx::channel::test::ReadShared(BHO_CMD_MAPPING, command));
        EXPECT_EQ(command.nCode, FILL_CODE_IDLE);
        EXPECT_EQ(tab_.Take(lookAlike, record), TakeResult::kNoRequest);
        tagBHOFILLINFO shared;
        ASSERT_TRUE(nqx::channel::test::ReadShared(BHO_FILL_MAPPING, shared));
        EXPECT_TRUE(nqx::channel::test::AllZero(shared.password, sizeof(shared.password)));
    }
    // Back on the bank's own page the account is offered again.
    page_ = L"https://www.bank.com/login";
    link_->GetPageState(state, "https://www.bank.com/login");
    EXPECT_EQ(state, PAGE_HAS_ACCOUNT);
    std::vector<std::string> names;
    EXPECT_TRUE(link_->GetAccountNames(names));
    EXPECT_EQ(names, std::vector<std::string>{"alice"});
    EXPECT_TRUE(link_->SendFillCommand(L"alice"));
}

TEST_F(BrowserLinkTest, WithoutATokenNothingIsOfferedOrSent) {
    tokenOpen_ = false;
    int32_t state = 0;
    link_->GetPageState(state, "https://www.bank.com/login");
    EXPECT_EQ(state, PAGE_NOT_SUPPORTED);
    EXPECT_FALSE(link_->SaveAccount(L"alice", L"pw"));
    link_->SendFillCommand(L"alice");
    tagBHOFILLINFO record;
    EXPECT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kNoRequest);
}

TEST_F(BrowserLinkTest, SaveReportsWhatTheStoreDid) {
    int32_t state = 0;
    link_->GetPageState(state, "https://www.bank.com/login");
    // The token will not encrypt a value this long: nothing is saved, and the link says so.
    EXPECT_FALSE(link_->SaveAccount(L"alice", std::wstring(600, L'x')));
    // A site without login variants supports no action.
    link_->GetPageState(state, "https://www.bare.com/");
    EXPECT_EQ(state, PAGE_NO_ACCOUNT);
    EXPECT_FALSE(link_->SaveAccount(L"alice", L"pw-alice"));
    std::vector<std::string> names;
    EXPECT_FALSE(link_->GetAccountNames(names));
}

TEST_F(BrowserLinkTest, FieldIdsHoldingFourZerosStillFindTheStoredPassword) {
    page_ = L"https://www.zeros.com/login";
    int32_t state = 0;
    link_->GetPageState(state, "https://www.zeros.com/login");
    ASSERT_EQ(state, PAGE_NO_ACCOUNT);
    EXPECT_TRUE(link_->SaveAccount(L"bob", L"pw-bob"));
    tagBHOFILLINFO record;
    ASSERT_EQ(tab_.Take(L"https://www.zeros.com/", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.password), "pw-bob");
    link_->SendFillCommand(L"bob");
    ASSERT_EQ(tab_.Take(L"https://www.zeros.com/", record), TakeResult::kTaken);
    EXPECT_EQ(FieldText(record.account), "bob");
    EXPECT_EQ(FieldText(record.password), "pw-bob");
}

// What the panel's hide, close and cancel ask of the link: the request and its credentials leave
// the shared record, as a second process reads it, also when the link itself goes.
TEST_F(BrowserLinkTest, WithdrawingOrDroppingTheLinkLeavesNoCredentials) {
    using nqx::channel::test::CredentialBytesSeenByAnotherProcess;
    int32_t state = 0;
    link_->GetPageState(state, "https://www.bank.com/login");
    ASSERT_TRUE(link_->SaveAccount(L"alice", L"pw-alice"));
    EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 13);
    link_->WithdrawFill();
    EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 0);
    tagBHOFILLINFO record;
    EXPECT_EQ(tab_.Take(L"https://www.bank.com/", record), TakeResult::kNoRequest);

    link_->SendFillCommand(L"alice");
    EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 13);
    link_.reset();
    EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 0);
}

// A client that ends on a missing skin (ExitProcess: no exit handlers run) takes its fill request
// back first, so no tab has to be open to wipe it; without the link nothing does, and the request
// stays for the tabs' own wipe.
TEST(SkinFailureExit, WithdrawsTheFillRequestBeforeTheProcessEnds) {
    using nqx::channel::test::CredentialBytesSeenByAnotherProcess;
    ChannelReader tab;  // keeps the record there once the peer has gone
    ASSERT_TRUE(tab.Open());
    const std::wstring peer = nqx::channel::test::PeerPath();
    const std::wstring program = peer.substr(0, peer.find_last_of(L'\\') + 1) + L"client_skin_exit_peer.exe";
    for (const bool withLink : {true, false}) {
        SCOPED_TRACE(withLink ? "with the link" : "without the link");
        std::wstring commandLine = L"\"" + program + L"\"" + (withLink ? L"" : L" --without-link");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &started));
        ::CloseHandle(started.hThread);
        nqx::win::UniqueHandle process(started.hProcess);
        // The box that tells of the missing skin is answered as a user would.
        struct Search {
            DWORD pid;
            HWND box;
        };
        DWORD waited = WAIT_TIMEOUT;
        for (int i = 0; i < 600 && waited == WAIT_TIMEOUT; ++i) {
            Search search{started.dwProcessId, nullptr};
            ::EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(data);
                    DWORD pid = 0;
                    ::GetWindowThreadProcessId(window, &pid);
                    wchar_t title[16] = {};
                    ::GetWindowTextW(window, title, 16);
                    if (pid == s->pid && std::wstring(title) == L"Duilib") s->box = window;
                    return s->box == nullptr ? TRUE : FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.box) ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
            waited = ::WaitForSingleObject(process.get(), 100);
        }
        ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD code = 0;
        ::GetExitCodeProcess(process.get(), &code);
        EXPECT_EQ(code, 1u) << "the peer did not end through the missing skin";
        EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), withLink ? 0 : 14);
        tab.WipeOrphanedRecord();
    }
}

}  // namespace
