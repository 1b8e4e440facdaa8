// The factory reset's secrets on the roads that fail: the account password and the check code,
// typed into the reset page, leave no piece of themselves (8 bytes of their ANSI or UTF-16 form,
// the code whole)
// in the process once the road ended, with the cloud off-line and with the window closed while
// the reset's request is on its way. The road that succeeds is in account_windows_test.cpp.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "client_on_cloud.h"
#include "device_state.h"
#include "hostile_server.h"
#include "install_account_windows.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "reset_device_page.h"
#include "resource.h"
#include "secret_scan.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqlcomm::test::VirtualCloud;
using nqx::test::PumpMessagesUntil;

// Random enough that no other text of the process holds a piece of it.
constexpr char kPassword[] = "Hj4$Wq8!Tn2%Rc6";
constexpr wchar_t kPasswordW[] = L"Hj4$Wq8!Tn2%Rc6";
constexpr char kCode[] = "604817";
constexpr wchar_t kCodeW[] = L"604817";

class ResetSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud (run-with-vcloud.sh)";
        StartClientOnVirtualCloud();
        if (HasFatalFailure()) return;
        // The code as the page holds it (UTF-16) and as the request carries it (ANSI, in the JSON
        // body). Its digits may stand in other texts by chance; what stands before it is typed
        // proves nothing.
        scan_.Add("code", kCode);
        scan_.DropRunsPresent();
        scan_.Add("password", kPassword);
    }
    void TearDown() override {
        CloseWindow();
        if (!VirtualCloud::Available()) return;
        HTTP_Set_Server(VirtualCloud::Server().c_str());
        VirtualCloud::Control("online");
    }
    void CloseWindow() {
        if (!dlg_) return;
        dlg_->DestroyWindow();
        dlg_.reset();
    }

    // The client on the reset page of a locked token, the account, the password and the code typed
    // in as keys.
    UIResetDevice& OnResetPageWithSecretsTyped(const char* serial) {
        auto& token = tokens_.Add(nqx::vtoken::test::kSecondGen, {true, true, true}, u"1.02.003", serial);
        token.book->SetPowerOnPassword("24681357");
        token.book->Lock();
        DeviceContext::Instance().SetFlags({});
        DeviceContext::Instance().DropBindToken();
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        InstallAccountWindows(dlg_->m_hosts.Makers(), DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesUntil([] { return false; }, 300);
        dlg_->m_detection.DetectDevice();
        dlg_->m_presence.UpdateConnectionText();
        EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageResetDevice);
        auto* page = dynamic_cast<UIResetDevice*>(dlg_->m_hosts.ResetDeviceHost()->Hosted());
        DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
        duitest::Layout(pm);
        page->edit_account->SetText(L"13900000732");
        TypeKeys(pm, page->edit_pwd, kPasswordW);
        TypeKeys(pm, page->edit_checkCode, kCodeW);
        EXPECT_EQ(duitest::Text(page->edit_checkCode), kCodeW);
        return *page;
    }
    // Types text key by key into the field's native window, as a person does (the field has the
    // focus meanwhile); text is the test's constant, so no copy of it is the test's.
    static void TypeKeys(DuiLib::CPaintManagerUI& pm, DuiLib::CEditUI* edit, const wchar_t* text) {
        ASSERT_TRUE(duitest::Click(pm, edit));
        for (const wchar_t* c = text; *c; ++c) {
            HWND native = edit->GetNativeWindow();
            ASSERT_NE(native, nullptr);
            ::SendMessageW(native, WM_CHAR, *c, 1);
        }
    }
    void ExpectNoPieceLeft(const char* when) {
        const std::vector<std::string> found = scan_.Found();
        EXPECT_TRUE(found.empty()) << when << ": " << ::testing::PrintToString(found);
    }

    nqx::vtoken::test::VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
    nqx::test::SecretScan scan_;
};

// The cloud off-line: the reset says so, and once the person went back to the password page, or
// closed the window, neither secret is left.
TEST_F(ResetSecrets, CloudOfflineLeavesNoPieceOfThePasswordOrTheCode) {
    UIResetDevice& page = OnResetPageWithSecretsTyped("NQ16000000000732");
    ASSERT_FALSE(HasFailure());
    DuiLib::CPaintManagerUI& pm = *page.GetPaintManagerUI();
    VirtualCloud::Control("offline");
    ASSERT_TRUE(duitest::Click(pm, page.btn_Next));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !page.Busy() && page.btn_Next->IsEnabled(); }, 20000));
    EXPECT_EQ(duitest::Text(page.l_INTERNET_TIPS), L"请将计算机连接互联网");
    ASSERT_TRUE(duitest::Click(pm, page.btn_cancelReset));
    duitest::Pump(200);
    EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageEnterPin);
    ExpectNoPieceLeft("back on the password page");
    CloseWindow();
    ExpectNoPieceLeft("window closed");
}

// The window closed while the cloud holds the reset's request (the account known, the request
// read, no answer): the call is cancelled, and neither secret is left, in the client or in the
// library's request kept until the server lets go.
TEST_F(ResetSecrets, WindowClosedMidCallLeavesNoPieceOfThePasswordOrTheCode) {
    {
        nqlcomm::test::HostileServer cloud;
        cloud.Answer(nqlcomm::test::HostileServer::Http(R"({"code":0})"));
        cloud.StallOn("/api/token/factory-reset");
        UIResetDevice& page = OnResetPageWithSecretsTyped("NQ16000000000733");
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(HTTP_Set_Server(cloud.Address().c_str()), 0);
        ASSERT_TRUE(duitest::Click(*page.GetPaintManagerUI(), page.btn_Next));
        ASSERT_TRUE(PumpMessagesUntil([&] { return cloud.WaitForStalled(1, 0); }, 20000))
            << "the reset's request did not come";
        CloseWindow();
        ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
    }
    // The server let go of the request (under Wine its handle lives until then).
    duitest::Pump(300);
    ExpectNoPieceLeft("window closed");
}

}  // namespace
