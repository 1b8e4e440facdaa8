// The power-on password's roads through the main window against a virtual token in this process:
// once the password was set, entered, changed, or entered after a key wait the window ended, no
// piece of it (8 bytes of its ANSI or UTF-16 form) is left in the process. The passwords are as
// long as the token takes, longer than a string keeps inside its own object, so that no copy hides
// in a string's short-text room.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "base/wiping_allocator.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "page_commands.h"
#include "pin_windows.h"
#include "resource.h"
#include "secret_scan.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"

namespace {

namespace vt = nqx::vtoken;
using nqlcomm::test::VirtualCloud;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::AttachedToken;
using nqx::vtoken::test::kSecondGen;

// Random enough that no other text of the process holds a piece of them; 16 characters each.
constexpr char kFirst[] = "Pq4#Vx9!Hd2$Ls7@";
constexpr wchar_t kFirstW[] = L"Pq4#Vx9!Hd2$Ls7@";
constexpr char kSecond[] = "Mz6@Tb3$Jf8^Wk1*";
constexpr wchar_t kSecondW[] = L"Mz6@Tb3$Jf8^Wk1*";

template <class Window>
Window* ShownWindowOfClass(const wchar_t* cls) {
    HWND window = ::FindWindowW(cls, nullptr);
    if (!window || !::IsWindowVisible(window)) return nullptr;
    return dynamic_cast<Window*>(static_cast<DuiLib::CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd")));
}

class PinSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        if (VirtualCloud::Available()) {
            ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
        }
        scan_.Add("first password", kFirst);
        scan_.Add("second password", kSecond);
    }
    void TearDown() override {
        alive_.reset();
        CloseWindow();
    }
    CNQLClientDlg& Open() {
        DeviceContext::Instance().SetFlags({});
        DeviceContext::Instance().DropBindToken();
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesUntil([] { return false; }, 300);
        return *dlg_;
    }
    void CloseWindow() {
        if (!dlg_) return;
        dlg_->DestroyWindow();
        dlg_.reset();
    }
    UIPasswordWnd* PasswordPage() {
        return dlg_->m_hosts.PasswordHost()
                   ? dynamic_cast<UIPasswordWnd*>(dlg_->m_hosts.PasswordHost()->Hosted())
                   : nullptr;
    }
    // Types the password key by key into the field and presses the page's button. The test's own
    // copy of the text is wiped once typed.
    static void TypeAndSend(DuiLib::CPaintManagerUI& pm, DuiLib::CEditUI* edit, DuiLib::CControlUI* next,
                            const wchar_t* password) {
        duitest::Layout(pm);
        std::wstring typed(password);
        EXPECT_TRUE(duitest::Type(pm, edit, typed));
        nqx::WipeAll(typed);
        EXPECT_TRUE(next->IsEnabled());
        EXPECT_TRUE(duitest::Click(pm, next));
    }
    // Sends the password from the password page; with the key confirmed, the home page follows.
    void SendFromPasswordPage(const wchar_t* password) {
        UIPasswordWnd* page = PasswordPage();
        ASSERT_NE(page, nullptr);
        TypeAndSend(*page->GetPaintManagerUI(), page->edit_pwd, page->btn_next, password);
    }
    void ExpectHome(const char* road) {
        EXPECT_TRUE(PumpMessagesUntil([&] { return dlg_->m_pages.CurrentPage() == kPageHome; }, 10000))
            << road;
        duitest::Pump(300);
    }
    // Runs fn on the DuiLib window of the class once it shows, from whatever loop runs then (the
    // modal loop of the window itself included).
    template <class Window>
    void WhenShown(const wchar_t* cls, std::function<void(Window&)> fn, int tries = 200) {
        std::weak_ptr<bool> alive = alive_;
        duitest::RunLater(
            [this, alive, cls, fn, tries] {
                if (alive.expired()) return;
                if (Window* window = ShownWindowOfClass<Window>(cls)) {
                    duitest::Layout(*window->GetPaintManagerUI());
                    fn(*window);
                } else if (tries > 0) {
                    WhenShown<Window>(cls, fn, tries - 1);
                } else {
                    ADD_FAILURE() << "no window of class " << ::testing::PrintToString(std::wstring(cls));
                }
            },
            50);
    }
    void ExpectNoPieceLeft(const char* road) {
        const std::vector<std::string> found = scan_.Found();
        EXPECT_TRUE(found.empty()) << road << ": " << ::testing::PrintToString(found);
    }

    nqx::vtoken::test::VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    nqx::test::SecretScan scan_;
};

TEST_F(PinSecrets, EachRoadOfThePowerOnPasswordLeavesNoPieceOfIt) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    CNQLClientDlg& dlg = Open();
    ASSERT_TRUE(DeviceContext::Instance().Flags().present);

    // Set: the first password on a token that has none.
    dlg.ShowSetPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    SendFromPasswordPage(kFirstW);
    ExpectHome("set");
    EXPECT_NE(t.book->StateText().find("pin-entered"), std::string::npos) << t.book->StateText();
    ExpectNoPieceLeft("set");

    // Entered after the token was plugged again.
    auto showEnterPage = [&] {
        t.book->PowerCycle();
        dlg.m_detection.DetectDevice();
        dlg.ShowEnterPinPage();
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    };
    showEnterPage();
    SendFromPasswordPage(kFirstW);
    ExpectHome("entered");
    ExpectNoPieceLeft("entered");

    // Changed: the current password, then the new one, each confirmed on the token.
    bool changed = false;
    WhenShown<UIModifyPinWnd>(L"PopupMsg_UIModifyPinWnd", [&](UIModifyPinWnd& window) {
        DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
        TypeAndSend(pm, window.edit_pwd, window.btn_next, kFirstW);
        ASSERT_TRUE(PumpMessagesUntil([&] { return window.m_bNewStage; }, 10000)) << "the current password";
        WhenShown<BasicWindow>(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
            changed = true;
            duitest::Click(*box.GetPaintManagerUI(), duitest::Find(*box.GetPaintManagerUI(), L"btn_OK"));
        });
        TypeAndSend(pm, window.edit_pwd, window.btn_next, kSecondW);
    });
    dlg.SendMessage(WM_COMMAND, IDC_BTN_CHANGE_PIN, 0);
    ASSERT_TRUE(changed);
    duitest::Pump(300);
    ExpectNoPieceLeft("changed");

    // Entered, the key not pressed, the wait ended by the window (hidden to the tray and opened
    // again); the field keeps the text, which is sent again and confirmed.
    showEnterPage();
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kNone);
    SendFromPasswordPage(kSecondW);
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; }, 10000));
    dlg.SendMessage(WM_COMMAND, IDC_HIDE, 0);
    dlg.SendMessage(WM_COMMAND, ID_TRAY_MENU_OPEN, 0);
    UIPasswordWnd* page = PasswordPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !page->Waiting(); }, 10000)) << "the wait outlived the window";
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    ASSERT_TRUE(page->btn_next->IsEnabled());
    ASSERT_TRUE(duitest::Click(*page->GetPaintManagerUI(), page->btn_next));
    ExpectHome("entered after the wait the window ended");
    ExpectNoPieceLeft("entered after the wait the window ended");

    CloseWindow();
    ExpectNoPieceLeft("window closed");
}

}  // namespace
