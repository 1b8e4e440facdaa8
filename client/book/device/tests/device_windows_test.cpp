// The token-management windows through the main window, against virtual tokens in this process
// and nqx-vcloud: the power-on password (set, change, enter, the tries and the lock), activation,
// rename, clock reset and unlock; screenshots of what the user sees.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <thread>
#include <utility>
#include <vector>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "account_device_resource.h"
#include "account_kit.h"
#include "active_wnd.h"
#include "button_gif_ui.h"
#include "canvas.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "client_on_cloud.h"
#include "device_resource.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "feedback_windows.h"
#include "install_account_windows.h"
#include "pin_windows.h"
#include "key_input.h"
#include "program_loop.h"
#include "popup_fixture.h"
#include "quick_login_page.h"
#include "reset_device_page.h"
#include "reset_device_windows.h"
#include "unlock_dialogs.h"
#include "site_store_access.h"
#include "resource.h"
#include "screenshot.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"
#include "threading/window_tasks.h"

namespace {

namespace vt = nqx::vtoken;
using nqlcomm::test::VirtualCloud;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::AttachedToken;
using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

// Lets the windows paint, then saves what the display shows.
void Shot(const wchar_t* name) {
    duitest::Pump(400);
    // The popups' shadows are layered windows, which this display shows black: out of the picture.
    popups_test::ScreenshotOfPopups(name);
}

// ---- Finding what the user sees -----------------------------------------------------------------

// How many pixels of what the screen shows inside a control of a DuiLib window, its frame left
// out, are dark (each channel at most 0x50): how much of its text is drawn in a dark colour.
int DarkPixelsInside(HWND window, const RECT& control) {
    POINT at{control.left + 3, control.top + 3};
    ::ClientToScreen(window, &at);
    const int w = control.right - control.left - 6, h = control.bottom - control.top - 6;
    nqx::test::Canvas canvas(w, h);
    HDC screen = ::GetDC(nullptr);
    ::BitBlt(canvas.dc(), 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    int dark = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = canvas.At(x, y);
            if (std::max({GetRValue(c), GetGValue(c), GetBValue(c)}) <= 0x50) ++dark;
        }
    return dark;
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

bool ItemVisible(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    return item && ::IsWindowVisible(item);
}

// A shown dialog of this thread whose title control (id) reads the title and that has the control
// mustHave (when not 0).
HWND FindDialog(const std::wstring& title, int titleId = 1342, int mustHave = 0) {
    struct Search {
        std::wstring title;
        int id;
        int mustHave;
        HWND found = nullptr;
    } search{title, titleId, mustHave};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (::IsWindowVisible(window) && ItemText(window, s->id) == s->title &&
                (s->mustHave == 0 || ::GetDlgItem(window, s->mustHave))) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a test waits for: a shown window, or null while it is not there.
using Finder = std::function<HWND()>;

Finder DialogTitled(const std::wstring& title, int titleId = 1342, int mustHave = 0) {
    return [=] { return FindDialog(title, titleId, mustHave); };
}

// The client message box ("Norqix").
Finder ClientMessage() {
    return DialogTitled(L"Norqix", IDC_MSGBOX_TITLE);
}

// The client message box's text, then the box closed with OK.
// Presses a dialog's button whose work runs off the window's thread, and waits until its answer has
// turned the button on again (the button is off while it waits).
void PressAndWait(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, id, 0);
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }, 20000))
        << id;
}

std::wstring TakeClientMessage(HWND box) {
    const std::wstring text = ItemText(box, IDC_MSGBOX_TEXT);
    ::SendMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

BasicWindow* WindowOfClass(const wchar_t* cls) {
    HWND window = ::FindWindowW(cls, nullptr);
    if (!window || !::IsWindowVisible(window)) return nullptr;
    return dynamic_cast<BasicWindow*>(
        static_cast<DuiLib::CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd")));
}

Finder OfClass(const wchar_t* cls) {
    return [cls] {
        BasicWindow* window = WindowOfClass(cls);
        return window ? window->GetHWND() : HWND{};
    };
}

// The DuiLib window of a window that OfClass found, laid out.
BasicWindow& Basic(HWND window) {
    auto* basic = dynamic_cast<BasicWindow*>(
        static_cast<DuiLib::CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd")));
    duitest::Layout(*basic->GetPaintManagerUI());
    return *basic;
}

std::wstring Text(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
    return duitest::Text(duitest::Find(pm, name));
}

// Presses and releases keys on the keyboard (the system's input, to the window with the focus),
// each with Shift held when asked, then lets the client's loop take them.
void AddKey(std::vector<INPUT>& input, WORD vk, bool up) {
    INPUT one{};
    one.type = INPUT_KEYBOARD;
    one.ki.wVk = vk;
    one.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.push_back(one);
}

void PressKeys(const std::vector<WORD>& keys, bool shift = false) {
    std::vector<INPUT> input;
    auto add = [&input](WORD vk, bool up) { AddKey(input, vk, up); };
    for (WORD vk : keys) {
        if (shift) add(VK_SHIFT, false);
        add(vk, false);
        add(vk, true);
        if (shift) add(VK_SHIFT, true);
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    nqx::test::PumpAsTheProgramFor(400);
}

// ---- The fixture ---------------------------------------------------------------------------------

class DeviceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        if (VirtualCloud::Available()) {
            ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
        }
    }
    void TearDown() override {
        alive_.reset();  // checks still pending end here, before they touch this test's state
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
        if (VirtualCloud::Available()) {
            VirtualCloud::Control("online");
            VirtualCloud::Control("slow 0");
        }
    }
    // With allPages, the account and quick-login pages are the client's own, as at its start.
    CNQLClientDlg& Open(bool allPages = false) {
        // The process's token state outlives a window: each test's client starts as a new process.
        DeviceContext::Instance().SetFlags({});
        DeviceContext::Instance().DropBindToken();
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        if (allPages) {
            InstallAccountWindows(dlg_->m_hosts.Makers(), DeviceContext::Instance());
            dlg_->m_hosts.Makers().flashLogin = [] { return MakeFlashLoginWnd(DeviceContext::Instance()); };
        }
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesUntil([] { return false; }, 300);
        return *dlg_;
    }
    // Runs fn on the window find gives once it shows, checked every 50 ms from whatever message
    // loop runs and never by a loop of its own: a window that a reply opens runs its modal loop
    // inside the pump that dispatched the reply, and a check pumping until the window shows would
    // sit under that loop for ever (the window waiting for the check, the check for the window).
    // A window that never shows fails the test, and the popups are closed so that whatever waits
    // on them returns.
    void WhenFound(Finder find, std::function<void(HWND)> fn, int tries = 300) {
        std::weak_ptr<bool> alive = alive_;
        duitest::RunLater(
            [this, alive, find, fn, tries] {
                if (alive.expired()) return;
                if (HWND window = find()) {
                    fn(window);
                    // An assertion that stopped fn leaves the window open: nobody else closes it.
                    if (HasFatalFailure()) ClosePopups();
                } else if (tries > 0) {
                    WhenFound(find, fn, tries - 1);
                } else {
                    ADD_FAILURE() << "a window the test waited for did not show";
                    ClosePopups();
                }
            },
            50);
    }
    void WhenShown(const wchar_t* cls, std::function<void(BasicWindow&)> fn) {
        WhenFound(OfClass(cls), [fn](HWND window) { fn(Basic(window)); });
    }
    void ClosePopups() {
        const HWND main = dlg_ ? dlg_->GetSafeHwnd() : nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM main) -> BOOL {
                if (window != reinterpret_cast<HWND>(main) && ::IsWindowVisible(window))
                    ::PostMessageW(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(main));
    }
    // Runs the command as the button would; fn acts on the window it opens, inside its modal loop.
    void Command(UINT id, Finder find, std::function<void(HWND)> fn) {
        WhenFound(std::move(find), std::move(fn));
        dlg_->SendMessage(WM_COMMAND, id, 0);
    }
    UIPasswordWnd* PasswordWindow() {
        return dlg_->m_hosts.PasswordHost()
                   ? dynamic_cast<UIPasswordWnd*>(dlg_->m_hosts.PasswordHost()->Hosted())
                   : nullptr;
    }
    // Types the password into the password page and submits it; answers the message line once the
    // token has answered.
    std::wstring SubmitPassword(const std::wstring& password) {
        UIPasswordWnd* window = PasswordWindow();
        if (!window) return L"(no window)";
        DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
        duitest::Layout(pm);
        window->edit_pwd->SetText(L"");
        EXPECT_TRUE(duitest::Type(pm, window->edit_pwd, password));
        EXPECT_TRUE(window->btn_next->IsEnabled()) << "next button for " << password.size() << " characters";
        EXPECT_TRUE(duitest::Click(pm, window->btn_next));
        PumpMessagesUntil([&] { return !window->Waiting() && window->edit_pwd->IsEnabled(); }, 10000);
        duitest::Pump(100);
        return Text(pm, L"l_info1");
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- The cloud account of a token --------------------------------------------------------------

std::string MachineCode() {
    const char* code = reinterpret_cast<const char*>(g_mCode);
    return std::string(code, strnlen(code, sizeof g_mCode));
}

// The account the tests' tokens are bound to. Every test's first token has the same serial, so
// they share it: registered once, the token bound once.
constexpr char kAccount[] = "13811112201";
constexpr char kAccountPassword[] = "secret11";

void RegisterAndBind(const char* account = kAccount) {
    const std::string serial(g_deviceInfo.szSerial,
                             g_deviceInfo.szSerial + wcsnlen(g_deviceInfo.szSerial, 17));
    if (eCloud_checkAccountExist(account) != NQLCOMM_CLOUD_OK) {
        ASSERT_EQ(eCloud_mobileRegister(account, SendCheckCode(account, "register").c_str(), kAccountPassword,
                                        MachineCode().c_str()),
                  NQLCOMM_CLOUD_OK);
    }
    if (eCloud_checkBindStatus(serial.c_str()) == NQLCOMM_CLOUD_OK) return;
    uint32_t count = 0;
    ASSERT_EQ(eCloud_bindDevice(g_hDevice, serial.c_str(), account, SendCheckCode(account, "bind").c_str(),
                                kAccountPassword, MachineCode().c_str(), "", &count),
              NQLCOMM_CLOUD_OK);
}

// ---- The outcome table of the password page ------------------------------------------------------

TEST(PinOutcome, EachResultGivesItsTextAndButtonState) {
    struct Case {
        int result;
        TOKEN_STATUS statusAnswer;
        uint32_t status2;
        const wchar_t* text;  // null: the line is left as it is
        NextButton next;
    } const cases[] = {
        {200, 0, 0, L"密码过于简单请重新输入", NextButton::kEnabled},
        {201, 0, 0, L"请检查设备连接状态", NextButton::kEnabled},
        {203, 0, 0, L"密码须介于4位到16位之间", NextButton::kEnabled},
        {204, TOKEN_STATUS_OK, 0x2, L"Norqal已锁，请重置Norqal", NextButton::kDisabled},
        {204, TOKEN_STATUS_OK, 0x0, L"密码输入被取消", NextButton::kEnabled},
        {204, TOKEN_STATUS_IO_FAILED, 0x2, nullptr, NextButton::kUnchanged},
        {205, 0, 0, L"确认超时", NextButton::kEnabled},
        {207, 0, 0, L"密码错误，请重新输入", NextButton::kEnabled},
        {209, 0, 0, L"密码错误，请重新输入", NextButton::kEnabled},
        {210, 0, 0, L"错误次数过多，还有2次机会", NextButton::kEnabled},
        {211, 0, 0, L"错误次数过多，Norqal将锁，还有最后1次机会", NextButton::kEnabled},
        {212, 0, 0, L"Norqal已锁，请重置Norqal", NextButton::kDisabled},
        {0, 0, 0, nullptr, NextButton::kUnchanged},
        {206, 0, 0, nullptr, NextButton::kUnchanged},
        {REGCALLBACK_NOT_AVAILABLE, 0, 0, nullptr, NextButton::kUnchanged},
    };
    for (const Case& c : cases) {
        const PinOutcome outcome = PinOutcomeFor(c.result, c.statusAnswer, c.status2);
        EXPECT_EQ(outcome.setsText, c.text != nullptr) << c.result;
        if (c.text) {
            EXPECT_EQ(outcome.text, c.text) << c.result;
        }
        EXPECT_EQ(outcome.next, c.next) << c.result;
        EXPECT_EQ(outcome.clearsInput, c.result >= PIN_WRONG_5_LEFT && c.result <= PIN_LOCKED) << c.result;
    }
}

// ---- Power-on password ---------------------------------------------------------------------------

TEST_F(DeviceWindows, PowerOnPasswordIsSetThenEnteredAndWrongTriesEndInTheLock) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    CNQLClientDlg& dlg = Open();
    ASSERT_TRUE(DeviceContext::Instance().Flags().present);

    dlg.ShowSetPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
    EXPECT_EQ(Text(pm, L"l_title"), L"设置开机密码");
    // Only a token just bound to its account gets here: the page first says that this worked.
    EXPECT_TRUE(window->l_setpwd->IsVisible());
    EXPECT_EQ(Text(pm, L"l_setpwd"), L"恭喜您，绑定成功！");
    EXPECT_EQ(std::wstring(window->edit_pwd->GetTipValue()), L"请输入4~16位开机密码");
    EXPECT_FALSE(window->btn_resetDevice->IsVisible());
    EXPECT_TRUE(window->edit_pwd->IsPasswordMode());

    // Three characters leave the button disabled; a fourth enables it.
    duitest::Layout(pm);
    // The page fills the page band: its field and button stand in the window's middle.
    for (DuiLib::CControlUI* centred :
         {static_cast<DuiLib::CControlUI*>(window->edit_pwd), window->btn_next}) {
        const RECT at = centred->GetPos();
        EXPECT_EQ(at.left + at.right, 900) << "left " << at.left << ", right " << at.right;
    }
    ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"135"));
    EXPECT_FALSE(window->btn_next->IsEnabled());
    EXPECT_EQ(Text(pm, L"l_pwd_count"), L"3/16");
    ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"7"));
    EXPECT_TRUE(window->btn_next->IsEnabled());
    Shot(L"pin_set_page");
    // What was typed shows as four marks in the text's dark colour, not faint ones like the
    // placeholder's (the caret alone is a thin line).
    EXPECT_GE(DarkPixelsInside(window->GetHWND(), window->edit_pwd->GetPos()), 80);

    EXPECT_EQ(SubmitPassword(L"417294"), L"密码过于简单请重新输入");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    EXPECT_EQ(SubmitPassword(L"24681357"), L"");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_NE(t.book->StateText().find("pin-entered"), std::string::npos) << t.book->StateText();

    // Unplugged and back: the password must be entered. Each wrong one uses a try; the last locks.
    t.book->PowerCycle();
    // After a firmware upgrade the page says why it asks again, above its title; the next prompt
    // forgets it, and a first password's page says again that the binding worked.
    const std::wstring reason = L"固件升级成功！Norqal已重启，请重新输入开机密码。";
    dlg.AskPowerOnPin(reason);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    EXPECT_TRUE(window->l_setpwd->IsVisible());
    EXPECT_EQ(Text(pm, L"l_setpwd"), reason);
    Shot(L"pin_enter_after_upgrade");
    dlg.m_hosts.PasswordHost()->SetPrompt(L"设置开机密码", true);
    EXPECT_EQ(Text(pm, L"l_setpwd"), L"恭喜您，绑定成功！");
    dlg.ShowEnterPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    EXPECT_FALSE(window->l_setpwd->IsVisible());
    EXPECT_EQ(Text(pm, L"l_title"), L"输入开机密码");
    EXPECT_TRUE(window->btn_resetDevice->IsVisible());
    // The hint shown while the token waits for its key leaves the reset link where it was.
    duitest::Layout(pm);
    const RECT linkIdle = window->btn_resetDevice->GetPos();
    window->l_Info->SetVisible(true);
    duitest::Layout(pm);
    EXPECT_EQ(window->btn_resetDevice->GetPos().top, linkIdle.top);
    window->l_Info->SetVisible(false);

    // The reset offered on the password page, accepted.
    auto acceptReset = [&] {
        WhenShown(L"PopupMsg_UIResetDeviceInfoWnd", [](BasicWindow& info) {
            duitest::Click(*info.GetPaintManagerUI(),
                           duitest::Find(*info.GetPaintManagerUI(), L"btn_ResetDevice"));
        });
        EXPECT_TRUE(duitest::Click(pm, window->btn_resetDevice));
    };
    // A forgotten password, the token not locked: the reset page says what brought the person there.
    acceptReset();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* reset = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(Text(*reset->GetPaintManagerUI(), L"l_title"), L"忘记开机密码？请通过绑定的账户重置Norqal");
    dlg.ShowEnterPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);

    EXPECT_EQ(SubmitPassword(L"11111111"), L"密码错误，请重新输入");
    // The wrong password leaves the box: the next one is typed into an empty box.
    EXPECT_EQ(std::wstring(window->edit_pwd->GetText().GetData()), L"");
    EXPECT_EQ(Text(pm, L"l_pwd_count"), L"0/16");
    EXPECT_FALSE(window->btn_next->IsEnabled());
    EXPECT_EQ(SubmitPassword(L"11111112"), L"密码错误，请重新输入");
    EXPECT_EQ(SubmitPassword(L"11111113"), L"密码错误，请重新输入");
    EXPECT_EQ(SubmitPassword(L"11111114"), L"错误次数过多，还有2次机会");
    EXPECT_EQ(SubmitPassword(L"11111115"), L"错误次数过多，Norqal将锁，还有最后1次机会");
    Shot(L"pin_last_try");
    EXPECT_EQ(SubmitPassword(L"11111116"), L"Norqal已锁，请重置Norqal");
    EXPECT_FALSE(window->btn_next->IsEnabled());
    EXPECT_TRUE(window->btn_resetDevice->IsEnabled());
    Shot(L"pin_locked");

    // The reset offer: declined, the page stays; accepted, the reset page is shown.
    WhenShown(L"PopupMsg_UIResetDeviceInfoWnd", [](BasicWindow& info) {
        Shot(L"pin_reset_offer");
        EXPECT_TRUE(duitest::Click(*info.GetPaintManagerUI(),
                                   duitest::Find(*info.GetPaintManagerUI(), L"btn_cancel")));
    });
    EXPECT_TRUE(duitest::Click(pm, window->btn_resetDevice));
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    acceptReset();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    // The reset page says the token is locked, as it is.
    EXPECT_EQ(Text(*reset->GetPaintManagerUI(), L"l_title"), ResetHeading(true));
}

// The password change's two views, as the user sees them: the box and its button in the popup's
// middle with no wide blank below; one picture of the token in the press view (the still one
// under the animation, not beside it); the buttons inside the popup.
void ExpectModifyPinLaidOut(UIModifyPinWnd& window) {
    DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
    RECT client{};
    ::GetClientRect(window.GetHWND(), &client);
    const int middle = client.right / 2;
    auto centre = [](const RECT& r) { return (r.left + r.right) / 2; };
    duitest::Layout(pm);
    const RECT edit = window.edit_pwd->GetPos();
    const RECT next = window.btn_next->GetPos();
    EXPECT_NEAR(centre(edit), middle, 2);
    EXPECT_NEAR(centre(next), middle, 2);
    EXPECT_LE(client.bottom - next.bottom, 70) << "blank below the input view";

    window.ShowInputView(false);
    window.ShowPressView(true);
    duitest::Layout(pm);
    Shot(L"pin_change_press_view");
    const RECT still = window.l_devImage->GetPos();
    const RECT gif = window.btn_gif->GetPos();
    EXPECT_TRUE(still.left >= gif.left && still.right <= gif.right && still.top >= gif.top &&
                still.bottom <= gif.bottom)
        << "the still picture stands beside the animation";
    EXPECT_NEAR(centre(gif), middle, 2);
    for (const wchar_t* name : {L"btn_again", L"btn_cancel", L"l_pressInfo"}) {
        const RECT r = duitest::Find(pm, name)->GetPos();
        EXPECT_GT(r.top, gif.bottom - 1) << name;
        EXPECT_LE(r.bottom + 16, client.bottom) << name;
    }
    EXPECT_LE(client.bottom - duitest::Find(pm, L"btn_cancel")->GetPos().bottom, 40) << "blank below";
    // Without the animation (stopped) the token's still picture is in view; started, the
    // animation shows its first frame at its first paint, not an empty box until its first tick.
    window.btn_gif->SetBkImage(L"");
    duitest::Pump(300);
    EXPECT_GE(DarkPixelsInside(window.GetHWND(), still), 400) << "no token picture without the animation";
    window.btn_gif->SetBkImage(L"AppSkin_pressOK.gif");
    duitest::Pump(100);  // painted, well before the first frame's 300 ms are over
    EXPECT_GE(DarkPixelsInside(window.GetHWND(), gif), 400) << "an empty box where the animation starts";
    window.ShowPressView(false);
    window.ShowInputView(true);
    duitest::Layout(pm);
}

TEST_F(DeviceWindows, PowerOnPasswordIsChangedInTwoStagesConfirmedOnTheToken) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.book->SetPowerOnPassword("13572468");
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(t.book->EnterOnToken("13572468"), 0x90009000u);

    std::wstring success;
    Command(IDC_BTN_CHANGE_PIN, OfClass(L"PopupMsg_UIModifyPinWnd"), [&](HWND found) {
        auto* window = dynamic_cast<UIModifyPinWnd*>(&Basic(found));
        ASSERT_NE(window, nullptr);
        DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
        EXPECT_FALSE(window->btn_gif->IsVisible());
        ExpectModifyPinLaidOut(*window);
        // A Chinese character is refused while typing.
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"密"));
        EXPECT_EQ(Text(pm, L"l_pwdInfo"), L"无效字符，请重新输入");
        EXPECT_EQ(Text(pm, L"edit_pwd"), L"");

        // The wrong current password: a try used, back to the input with the message.
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"99999999"));
        EXPECT_TRUE(duitest::Click(pm, window->btn_next));
        PumpMessagesUntil([&] { return !Text(pm, L"l_pwdInfo").empty(); }, 10000);
        EXPECT_EQ(Text(pm, L"l_pwdInfo"), L"旧密码输入错误");
        EXPECT_FALSE(window->m_bNewStage);

        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"13572468"));
        EXPECT_TRUE(duitest::Click(pm, window->btn_next));
        PumpMessagesUntil([&] { return window->m_bNewStage; }, 10000);
        ASSERT_TRUE(window->m_bNewStage);
        EXPECT_EQ(std::wstring(window->edit_pwd->GetTipValue()), L"请输入4~16位开机密码");
        EXPECT_EQ(Text(pm, L"l_count"), L"0/16");
        Shot(L"pin_change_new_stage");

        WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
            success = Text(*box.GetPaintManagerUI(), L"l_Info");
            Shot(L"pin_change_done");
            duitest::Click(*box.GetPaintManagerUI(), duitest::Find(*box.GetPaintManagerUI(), L"btn_OK"));
        });
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"86427531"));
        EXPECT_TRUE(duitest::Click(pm, window->btn_next));
    });
    EXPECT_EQ(success, L"密码修改成功！");
    t.book->PowerCycle();
    EXPECT_EQ(t.book->EnterOnToken("86427531"), 0x90009000u);
    (void)dlg;
}

TEST_F(DeviceWindows, ClosingThePasswordChangeWhileTheTokenWaitsEndsTheWait) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.book->SetPowerOnPassword("13572468");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(t.book->EnterOnToken("13572468"), 0x90009000u);
    // The keys a person leaves windows with change nothing here (the test below).
    std::vector<std::pair<UINT, const wchar_t*>> closings = {{0, L"btn_cancel"}, {WM_CLOSE, nullptr}};
    for (const auto& [message, button] : closings) {
        Command(IDC_BTN_CHANGE_PIN, OfClass(L"PopupMsg_UIModifyPinWnd"),
                [&, message = message, button = button](HWND found) {
                    auto* window = dynamic_cast<UIModifyPinWnd*>(&Basic(found));
                    ASSERT_NE(window, nullptr);
                    DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
                    ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L"13572468"));
                    EXPECT_TRUE(duitest::Click(pm, window->btn_next));
                    // The token now waits for its key; nobody presses it.
                    PumpMessagesUntil([&] { return window->btn_cancel->IsVisible(); }, 5000);
                    duitest::Pump(300);
                    if (button) {
                        duitest::Layout(pm);
                        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, button)));
                    } else {
                        ::PostMessageW(window->GetHWND(), WM_CLOSE, 0, 0);  // as on the token's removal
                    }
                });
        // The worker left the token's wait: a new operation is not refused as busy.
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return dev_getResponse(g_hDevice, nullptr, 0, 0, 0) != TOKEN_STATUS_WAIT_KEY; }, 5000));
    }
    (void)dlg;
}

// Each stage of the change waits for the token's key. Enter, Escape and Alt+F4 there change
// nothing (Escape and Alt+F4 once closed the window without a word, the password unchanged); the
// token's key then confirms the stage, and the password is changed.
TEST_F(DeviceWindows, KeysWhileThePasswordChangeWaitsLeaveItToTheTokensKey) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.book->SetPowerOnPassword("13572468");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(t.book->EnterOnToken("13572468"), 0x90009000u);
    const auto waiting = [&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; };
    std::vector<std::wstring> stayed;  // the stages whose window and wait the keys left
    std::wstring success;
    const wchar_t* const pins[] = {L"13572468", L"86427531"};
    std::function<void(HWND, size_t)> stage = [&](HWND found, size_t i) {
        auto* window = dynamic_cast<UIModifyPinWnd*>(&Basic(found));
        ASSERT_NE(window, nullptr);
        DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, pins[i]));
        EXPECT_TRUE(duitest::Click(pm, window->btn_next));
        ASSERT_TRUE(PumpMessagesUntil(waiting, 10000)) << i;
        const HWND target = nqx::test::KeyTarget();
        EXPECT_TRUE(target == found || ::IsChild(found, target)) << "the keys would go elsewhere";
        for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) nqx::test::PostKeyOrAltF4(key, target);
        // Checked from the window's own loop once the keys and what they queued are handled.
        duitest::RunLater(
            [&, found, i] {
                if (!::IsWindow(found) || !::IsWindowVisible(found) || !waiting()) return;
                stayed.push_back(pins[i]);
                auto* window = dynamic_cast<UIModifyPinWnd*>(&Basic(found));
                t.token->PressKey();
                if (i + 1 == std::size(pins)) return;
                ASSERT_TRUE(PumpMessagesUntil([&] { return window->m_bNewStage && !waiting(); }, 10000));
                stage(found, i + 1);
            },
            400);
    };
    WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
        success = Text(*box.GetPaintManagerUI(), L"l_Info");
        duitest::Click(*box.GetPaintManagerUI(), duitest::Find(*box.GetPaintManagerUI(), L"btn_OK"));
    });
    Command(IDC_BTN_CHANGE_PIN, OfClass(L"PopupMsg_UIModifyPinWnd"), [&](HWND found) { stage(found, 0); });
    PumpMessagesUntil([] { return false; }, 500);  // a check still due runs while its state lives
    EXPECT_EQ(stayed, (std::vector<std::wstring>{pins[0], pins[1]}));
    EXPECT_EQ(success, L"密码修改成功！");
    t.book->PowerCycle();
    EXPECT_EQ(t.book->EnterOnToken("86427531"), 0x90009000u);
    (void)dlg;
}

// The power-on password "24681357" typed on the password page (set or enter) and sent; the token
// then waits for its key, which nobody presses.
void SendPasswordAndLeaveTheKeyWaiting(UIPasswordWnd& window, AttachedToken& t) {
    DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
    duitest::Layout(pm);
    window.edit_pwd->SetText(L"");  // what an earlier wait left is typed over
    ASSERT_TRUE(duitest::Type(pm, window.edit_pwd, L"24681357"));
    ASSERT_TRUE(duitest::Click(pm, window.btn_next));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; }, 10000));
    EXPECT_TRUE(window.Waiting());
}

// While the password operation waits for the key on the token's sequence, another window's token
// work queues behind it. The password window goes meanwhile: the person left, so its key wait ends
// at once (a key press later confirms nothing), and the queued work runs without waiting for the
// token's time-out and finds the token usable.
TEST_F(DeviceWindows, KeyWaitOfThePasswordHoldsLaterTokenWorkUntilItsWindowGoes) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    dlg.ShowSetPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);
    SendPasswordAndLeaveTheKeyWaiting(*window, t);

    DeviceContext& device = DeviceContext::Instance();
    WindowTasks other(device.Runner());
    struct Seen {
        bool ran = false;
        TOKEN_STATUS status = 0;
    };
    std::optional<Seen> seen;
    ASSERT_TRUE(other.PostTaskAndReplyWithResult<Seen>(
        [&device] {
            Seen s;
            s.ran = true;
            uint32_t status1 = 0, status2 = 0;
            s.status = dev_getDeviceStatus(device.Handle(), &status1, &status2, nullptr);
            return s;
        },
        [&seen](Seen s) { seen = s; }));
    duitest::Pump(300);
    EXPECT_FALSE(seen.has_value()) << "token work ran beside the key wait";

    dlg.m_hosts.PasswordHost()->DestroyHosted();  // the window goes while its operation waits
    ASSERT_TRUE(PumpMessagesUntil([&] { return seen.has_value(); }, 3000)) << "the wait outlived its window";
    EXPECT_EQ(seen->status, TOKEN_STATUS_OK);
    EXPECT_NE(t.token->keyPress().Poll(), vt::KeyWaitState::kWaiting);
    t.token->keyPress().PressKey();
    duitest::Pump(300);
    EXPECT_NE(t.book->StateText().find("no-pin"), std::string::npos)
        << "a password the person left was set: " << t.book->StateText();
    EXPECT_NE(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_NE(device.Handle(), NQLCOMM_NO_DEVICE);
}

// The client closes while the password operation waits for the key: its shutdown ends the wait on
// the token and stops the sequence, so nothing of the operation outlives the window.
TEST_F(DeviceWindows, ClosingTheClientDuringTheKeyWaitEndsTheWaitAndTheSequence) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    dlg.ShowSetPinPage();
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);
    SendPasswordAndLeaveTheKeyWaiting(*window, t);

    dlg_->DestroyWindow();
    dlg_.reset();
    EXPECT_NE(t.token->keyPress().Poll(), vt::KeyWaitState::kWaiting);
    EXPECT_TRUE(DeviceContext::Instance().StopRunner(0)) << "the sequence still runs the operation";
}

// The enter page of a token with the power-on password "24681357" set, the client just started
// on it; the key is left to the test.
UIPasswordWnd* ShowEnterPageOf(CNQLClientDlg& dlg, AttachedToken& t) {
    t.book->SetPowerOnPassword("24681357");
    t.book->PowerCycle();
    dlg.m_detection.DetectDevice();
    dlg.ShowEnterPinPage();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    return dlg.m_hosts.PasswordHost() ? dynamic_cast<UIPasswordWnd*>(dlg.m_hosts.PasswordHost()->Hosted())
                                      : nullptr;
}

// What the screen shows of a window's client area.
std::vector<COLORREF> ScreenOf(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT at{0, 0};
    ::ClientToScreen(window, &at);
    nqx::test::Canvas canvas(client.right, client.bottom);
    HDC screen = ::GetDC(nullptr);
    ::BitBlt(canvas.dc(), 0, 0, client.right, client.bottom, screen, at.x, at.y, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels.push_back(canvas.At(x, y));
    return pixels;
}

size_t DifferingPixels(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    return differing;
}

// Keys held together (the first ones held while the last is pressed) on the keyboard.
void PressChord(const std::vector<WORD>& keys) {
    std::vector<INPUT> input;
    for (WORD vk : keys) AddKey(input, vk, false);
    for (auto vk = keys.rbegin(); vk != keys.rend(); ++vk) AddKey(input, *vk, true);
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    nqx::test::PumpAsTheProgramFor(400);
}

// The person types the password, sends it and does not press the key. The token's own cancel
// leaves the page with the text kept, the cancel word, 确定 on (the text is long enough) and the
// field usable. Every way the window ends the wait leaves the page just so, as the screen shows:
// the settings opened (and closed), × answered with 取消, the window hidden to the tray and opened
// again. No try is used on the way, and the password, sent again as it stands, is taken.
TEST_F(DeviceWindows, KeyWaitEndedByTheWindowPutsThePasswordPageBack) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    UIPasswordWnd* window = ShowEnterPageOf(dlg, t);
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
    const std::string triesBefore = t.book->StateText();
    ASSERT_NE(triesBefore.find(" tries=6"), std::string::npos) << triesBefore;
    // Keys on the shown window: the exit question must come with the token's wait already ended,
    // and is answered 取消 by Esc.
    auto askByKeys = [&](const std::vector<WORD>& keys) {
        dlg.ShowWindow(SW_SHOW);
        ::SetForegroundWindow(dlg.m_hWnd);
        nqx::test::PumpAsTheProgramFor(100);
        bool asked = false;
        WhenFound(ClientMessage(), [&](HWND question) {
            asked = true;
            EXPECT_EQ(ItemText(question, IDC_MSGBOX_TEXT), L"确定要退出Norqix么？");
            EXPECT_NE(t.token->keyPress().Poll(), vt::KeyWaitState::kWaiting)
                << "the question came while the token still waited";
            nqx::test::PostKey(VK_ESCAPE);
        });
        PressChord(keys);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
    };
    struct Road {
        const char* name;
        std::function<void()> end;
    } const roads[] = {
        {"the token's cancel", [&] { t.token->keyPress().CancelOnToken(); }},
        {"settings",
         [&] {
             Command(IDC_SETTINGS, OfClass(L"PopupMsg_SettingsFrameWnd"),
                     [](HWND settings) { ::PostMessageW(settings, WM_CLOSE, 0, 0); });
         }},
        {"close, then 取消",
         [&] {
             Command(IDC_CLOSE, ClientMessage(), [](HWND question) {
                 EXPECT_EQ(ItemText(question, IDC_MSGBOX_TEXT), L"确定要退出Norqix么？");
                 ::SendMessageW(question, WM_COMMAND, IDCANCEL, 0);
             });
         }},
        // Esc and Alt+F4 do what × does: the key wait ends before the question asks.
        {"Esc, then 取消 by Esc", [&] { askByKeys({VK_ESCAPE}); }},
        {"Alt+F4, then 取消 by Esc",
         [&] {
             askByKeys({VK_MENU, VK_F4});
         }},
        {"hidden, then opened from the tray",
         [&] {
             dlg.SendMessage(WM_COMMAND, IDC_HIDE, 0);
             EXPECT_FALSE(dlg.IsWindowVisible());
             dlg.SendMessage(WM_COMMAND, ID_TRAY_MENU_OPEN, 0);
         }},
    };
    std::vector<COLORREF> asTheTokenLeftIt;
    for (const Road& road : roads) {
        ASSERT_NO_FATAL_FAILURE(SendPasswordAndLeaveTheKeyWaiting(*window, t)) << road.name;
        road.end();
        EXPECT_TRUE(PumpMessagesUntil([&] { return !window->Waiting(); }, 10000)) << road.name;
        EXPECT_NE(t.token->keyPress().Poll(), vt::KeyWaitState::kWaiting) << road.name;
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin) << road.name;
        EXPECT_EQ(std::wstring(window->edit_pwd->GetText().GetData()), L"24681357") << road.name;
        EXPECT_EQ(Text(pm, L"l_pwd_count"), L"8/16") << road.name;
        EXPECT_TRUE(window->edit_pwd->IsEnabled()) << road.name;
        EXPECT_TRUE(window->btn_next->IsEnabled()) << road.name;
        EXPECT_EQ(Text(pm, L"l_info1"), L"密码输入被取消") << road.name;
        EXPECT_FALSE(window->l_Info->IsVisible()) << road.name;
        // Read off the screen: the typed marks are drawn in the field, and the page looks as the
        // token's own cancel left it.
        pm.SetFocus(nullptr);
        if (&road == &roads[std::size(roads) - 1]) Shot(L"pin_wait_ended_by_window");
        duitest::Pump(300);
        EXPECT_GE(DarkPixelsInside(window->GetHWND(), window->edit_pwd->GetPos()), 80) << road.name;
        const std::vector<COLORREF> shown = ScreenOf(window->GetHWND());
        if (asTheTokenLeftIt.empty())
            asTheTokenLeftIt = shown;
        else
            EXPECT_LT(DifferingPixels(shown, asTheTokenLeftIt), 50u) << road.name;
        // A press now confirms nothing: the entry was left.
        t.token->keyPress().PressKey();
        duitest::Pump(300);
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin) << road.name;
    }

    // Sent again as it stands, and confirmed: taken, with all tries still there.
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    ASSERT_TRUE(duitest::Click(pm, window->btn_next));
    EXPECT_TRUE(PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageHome; }, 10000));
    EXPECT_NE(t.book->StateText().find("pin-entered"), std::string::npos) << t.book->StateText();
    EXPECT_NE(t.book->StateText().find(" tries=6"), std::string::npos) << t.book->StateText();
}

// A locked token: the page that offers its reset, then 返回输入开机密码, the password typed and
// sent. The token refuses to start the entry at once, and the page says so at once: locked, 确定
// off, the reset link on.
TEST_F(DeviceWindows, LockedTokenReachedThroughTheBackLinkSaysSoAtOnce) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    t.book->SetPowerOnPassword("24681357");
    t.book->Lock();
    dlg.m_detection.DetectDevice();
    dlg.m_presence.UpdateConnectionText();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* reset = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(reset, nullptr);
    duitest::Layout(*reset->GetPaintManagerUI());
    ASSERT_TRUE(duitest::Click(*reset->GetPaintManagerUI(), reset->btn_cancelReset));
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);

    const ULONGLONG sent = ::GetTickCount64();
    EXPECT_EQ(SubmitPassword(L"24681357"), L"Norqal已锁，请重置Norqal");
    EXPECT_LT(::GetTickCount64() - sent, 3000u) << "the refusal waited for a key";
    EXPECT_FALSE(window->btn_next->IsEnabled());
    EXPECT_TRUE(window->btn_resetDevice->IsEnabled());
    EXPECT_FALSE(window->Waiting());
    EXPECT_NE(t.book->StateText().find(" locked"), std::string::npos) << t.book->StateText();
    Shot(L"pin_locked_after_back_link");
}

// The token pulled out while the password page waits for its key: the page goes, and with it the
// wait, within a second of the removal; the token's sequence is free for the next work.
TEST_F(DeviceWindows, PasswordPageLeftByTheTokensRemovalEndsItsWaitWithinASecond) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    UIPasswordWnd* window = ShowEnterPageOf(dlg, t);
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(SendPasswordAndLeaveTheKeyWaiting(*window, t));

    t.token->Unplug();
    DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#1");
    const ULONGLONG removed = ::GetTickCount64();
    dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&notice));
    EXPECT_NE(dlg.m_pages.CurrentPage(), kPageEnterPin);
    WindowTasks next(DeviceContext::Instance().Runner());
    bool ran = false;
    ASSERT_TRUE(next.PostTaskAndReply([] {}, [&ran] { ran = true; }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return ran && !window->Waiting(); }, 3000));
    EXPECT_LT(::GetTickCount64() - removed, 1000u) << "the wait outlived the page by more than a second";
}

// ---- Keys on the main window and its pages --------------------------------------------------------

bool InWindow(HWND window, HWND wnd) {
    return window && wnd && (wnd == window || ::IsChild(window, wnd));
}

// What must follow a key.
enum class After {
    kNothing,       // the page stays as it was, what was typed included; no question, no request
    kExitQuestion,  // the exit question; 取消 leaves the window and its page there, usable
    kSubmits,       // the password is sent to the token, which waits for its key; the focus on btn_hand
    kFocusMoves,    // the focus goes to the page's field named, inside the page
};
// How the exit question is answered 取消, by the keyboard or the mouse.
enum class Decline { kEsc, kEnterOnCancel, kClick };
struct KeyRow {
    int page;              // kPageHome: the main window itself, no hosted page
    const wchar_t* focus;  // the page's control given the focus (typed into when an edit)
    const wchar_t* typed;
    WORD key;
    bool shift;
    After after;
    const wchar_t* focusAfter;  // kFocusMoves
    Decline decline = Decline::kEsc;
};

// Answers the exit question 取消 as a person does: Esc, Tab to 取消 and Enter, or a click on it.
void DeclineQuestion(HWND question, Decline how) {
    switch (how) {
        case Decline::kEsc:
            nqx::test::PostKey(VK_ESCAPE);
            break;
        case Decline::kEnterOnCancel:
            ::SetFocus(::GetDlgItem(question, IDOK));
            nqx::test::PostKey(VK_TAB);
            nqx::test::PumpAsTheProgram();  // Enter goes where Tab took the focus
            nqx::test::PostKey(VK_RETURN);
            break;
        case Decline::kClick: {
            const HWND cancel = ::GetDlgItem(question, IDCANCEL);
            RECT r{};
            ::GetClientRect(cancel, &r);
            const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
            ::PostMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::PostMessageW(cancel, WM_LBUTTONUP, 0, at);
            break;
        }
    }
}

// The texts of a skin's controls other than its fields (its tips and labels), in tree order; a
// resend countdown's seconds, which change by themselves, left out.
std::vector<std::wstring> TipsOf(DuiLib::CPaintManagerUI& pm) {
    std::vector<DuiLib::CControlUI*> all;
    pm.GetRoot()->CollectControls(all);
    std::vector<std::wstring> tips;
    for (DuiLib::CControlUI* control : all) {
        const std::wstring text = duitest::Text(control);
        if (control->GetInterface(L"Edit") || (!text.empty() && text.back() == L'秒')) continue;
        tips.push_back(std::wstring(control->GetName().GetData()) + L"=" + text);
    }
    return tips;
}

// The account pages, whose Enter could send a request to the cloud.
bool TalksToTheCloud(int page) {
    return page == kPageBindLogin || page == kPageBindStep2 || page == kPageResetDevice;
}
const char* KeyName(WORD key) {
    return key == VK_RETURN ? "Enter" : key == VK_ESCAPE ? "Esc" : key == VK_TAB ? "Tab" : "a key";
}

// Every hosted page of the second generation's road, the quick-login and feedback pages and the
// main window itself, with the keys a person presses there; the same answer whichever control has
// the focus.
TEST_F(DeviceWindows, KeysOnTheMainWindowAndItsPagesDoWhatTheyShould) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open(true);
    dlg.ShowWindow(SW_SHOW);
    const KeyRow rows[] = {
        {kPageHome, nullptr, nullptr, VK_RETURN, false, After::kNothing, nullptr},
        {kPageHome, nullptr, nullptr, VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageSetPin, L"edit_pwd", L"2468", VK_RETURN, false, After::kSubmits, nullptr},
        {kPageSetPin, L"edit_pwd", L"246", VK_RETURN, false, After::kNothing, nullptr},
        {kPageSetPin, L"edit_pwd", L"2468", VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageSetPin, L"edit_pwd", L"2468", VK_TAB, false, After::kFocusMoves, L"btn_next"},
        {kPageEnterPin, L"btn_resetDevice", nullptr, VK_RETURN, false, After::kNothing, nullptr},
        {kPageEnterPin, L"btn_resetDevice", nullptr, VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageEnterPin, L"btn_resetDevice", nullptr, VK_TAB, false, After::kFocusMoves, L"edit_pwd"},
        {kPageEnterPin, L"edit_pwd", L"2", VK_TAB, true, After::kFocusMoves, L"btn_resetDevice"},
        {kPageEnterPin, L"edit_pwd", L"2", VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageBindLogin, L"edit_account", L"13811112201", VK_RETURN, false, After::kNothing, nullptr},
        {kPageBindLogin, L"edit_pwd", L"secret11", VK_RETURN, false, After::kNothing, nullptr},
        {kPageBindLogin, L"edit_account", L"1381", VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageBindLogin, L"edit_pwd", L"sec", VK_ESCAPE, false, After::kExitQuestion, nullptr,
         Decline::kEnterOnCancel},
        {kPageBindLogin, L"edit_pwd", L"sec", VK_ESCAPE, false, After::kExitQuestion, nullptr,
         Decline::kClick},
        {kPageBindLogin, L"edit_account", L"1381", VK_TAB, false, After::kFocusMoves, L"edit_pwd"},
        {kPageBindLogin, L"btn_nextDefault", nullptr, VK_RETURN, false, After::kNothing, nullptr},
        {kPageBindStep2, L"edit_TelCode", L"123456", VK_RETURN, false, After::kNothing, nullptr},
        {kPageBindStep2, L"edit_TelCode", L"12", VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageResetDevice, L"edit_account", L"13811112201", VK_RETURN, false, After::kNothing, nullptr},
        {kPageResetDevice, L"edit_checkCode", L"123456", VK_RETURN, false, After::kNothing, nullptr},
        {kPageResetDevice, L"edit_account", L"1381", VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageResetDevice, L"edit_pwd", L"secret11", VK_TAB, false, After::kFocusMoves, L"edit_checkCode"},
        {kPageActivation, L"btn_active", nullptr, VK_RETURN, false, After::kNothing, nullptr},
        {kPageActivation, L"btn_active", nullptr, VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageQuickLogin, nullptr, nullptr, VK_RETURN, false, After::kNothing, nullptr},
        {kPageQuickLogin, nullptr, nullptr, VK_ESCAPE, false, After::kExitQuestion, nullptr},
        {kPageFeedback, L"edit_url", L"www.example.com", VK_RETURN, false, After::kNothing, nullptr},
        {kPageFeedback, L"edit_url", L"www.example.com", VK_ESCAPE, false, After::kExitQuestion, nullptr},
    };
    for (const KeyRow& row : rows) {
        std::string name = std::to_string(row.page) + " " +
                           (row.focus ? std::string(row.focus, row.focus + std::wcslen(row.focus)) : "-") +
                           (row.shift ? " Shift+" : " ") + KeyName(row.key);
        SCOPED_TRACE(name);
        // The password pages as the client asks for them (their prompt set), the others as a switch.
        if (row.page == kPageSetPin) {
            dlg.ShowSetPinPage();
        } else if (row.page == kPageEnterPin) {
            dlg.ShowEnterPinPage();
        } else {
            dlg.m_pages.SwitchTo(row.page);
        }
        ASSERT_EQ(dlg.m_pages.CurrentPage(), row.page);
        ::SetForegroundWindow(dlg.m_hWnd);
        nqx::test::PumpAsTheProgramFor(200);
        HostedWindow* const page = dlg.m_pages.HostedPage();
        DuiLib::CPaintManagerUI* pm = page ? page->GetPaintManagerUI() : nullptr;
        ASSERT_TRUE(pm || row.page == kPageHome);
        const HWND skin = page ? page->GetHWND() : nullptr;

        // The focus where the row says: typed into its edit, or on its button, or the window.
        DuiLib::CControlUI* focus = pm && row.focus ? duitest::Find(*pm, row.focus) : nullptr;
        auto* edit = focus ? static_cast<DuiLib::CEditUI*>(focus->GetInterface(L"Edit")) : nullptr;
        if (pm) duitest::Layout(*pm);
        if (edit) {
            edit->SetText(L"");
            ASSERT_TRUE(duitest::Type(*pm, edit, row.typed));
        } else if (focus) {
            pm->SetFocus(focus);
        } else if (skin) {
            ::SetFocus(skin);
        } else {
            ::SetFocus(dlg.m_hWnd);
        }
        ASSERT_TRUE(!focus || pm->GetFocus() == focus);
        ASSERT_TRUE(InWindow(skin ? skin : dlg.m_hWnd, ::GetFocus()));
        const std::wstring textBefore = edit ? duitest::Text(edit) : L"";
        const std::vector<std::wstring> tipsBefore = pm ? TipsOf(*pm) : std::vector<std::wstring>{};

        std::wstring asked;
        if (row.after == After::kExitQuestion) {
            WhenFound(ClientMessage(), [&asked, &row](HWND question) {
                asked = ItemText(question, IDC_MSGBOX_TEXT);
                DeclineQuestion(question, row.decline);
            });
        }
        // A request the key sent would take this failure: the probe below would not get it.
        const bool probeCloud = row.after == After::kNothing && TalksToTheCloud(row.page);
        if (probeCloud) VirtualCloud::Control("fail NEXT 23");
        PressKeys({row.key}, row.shift);
        if (row.after == After::kExitQuestion) nqx::test::PumpAsTheProgramFor(400);

        // Whatever the key: the window and its page are there.
        EXPECT_TRUE(::IsWindowVisible(dlg.m_hWnd));
        EXPECT_EQ(dlg.m_pages.CurrentPage(), row.page);
        if (page) {
            EXPECT_TRUE(::IsWindowVisible(::GetParent(skin))) << "the page was hidden";
            EXPECT_TRUE(::IsWindowVisible(skin));
        }
        if (row.after != After::kExitQuestion) {
            EXPECT_EQ(ClientMessage()(), nullptr) << "a question came";
        }
        switch (row.after) {
            case After::kNothing:
                if (edit) {
                    EXPECT_EQ(duitest::Text(edit), textBefore);
                }
                if (row.page == kPageSetPin) {
                    EXPECT_FALSE(PasswordWindow()->Waiting());
                }
                if (pm &&
                    (TalksToTheCloud(row.page) || row.page == kPageSetPin || row.page == kPageEnterPin)) {
                    EXPECT_EQ(TipsOf(*pm), tipsBefore) << "a tip changed";
                }
                if (probeCloud) {
                    EXPECT_EQ(eCloud_checkAccountExist("13700000009"), NQLCOMM_CLOUD_LOCKED)
                        << "a request reached the cloud";
                }
                break;
            case After::kExitQuestion:
                EXPECT_EQ(asked, L"确定要退出Norqix么？");
                // Usable at once: what is typed, with no click, lands in the box that had the
                // keyboard and shows there; a click into the box (its margin, beside its open
                // field) then keeps the field.
                if (edit) {
                    PressKeys({'5', '7'});
                    EXPECT_EQ(duitest::Text(edit), textBefore + L"57");
                    EXPECT_EQ(::GetFocus(), edit->GetNativeWindow()) << "the box has no field open";
                    ASSERT_TRUE(duitest::Click(*pm, edit));
                    PressKeys({'9'});
                    EXPECT_EQ(duitest::Text(edit), textBefore + L"579");
                }
                break;
            case After::kSubmits: {
                UIPasswordWnd* window = PasswordWindow();
                EXPECT_TRUE(PumpMessagesUntil(
                    [&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; }, 10000));
                EXPECT_TRUE(window->Waiting()) << Text(*pm, L"l_info1");
                EXPECT_FALSE(window->edit_pwd->IsEnabled());
                EXPECT_EQ(pm->GetFocus(), window->btn_hand);
                t.token->keyPress().CancelOnToken();
                EXPECT_TRUE(PumpMessagesUntil([&] { return !window->Waiting(); }, 10000));
                break;
            }
            case After::kFocusMoves:
                EXPECT_EQ(pm->GetFocus(), duitest::Find(*pm, row.focusAfter));
                EXPECT_TRUE(InWindow(skin, ::GetFocus())) << "the focus left the page";
                break;
        }
        if (HasFatalFailure()) return;
    }
}

// The password page after what takes its keyboard away, driven by keys alone: a wrong password sent
// with Enter and refused, the token pulled out and put back. What is typed next, with no click,
// lands in the box and shows there.
TEST_F(DeviceWindows, PasswordPageTakesTypingAfterAWrongPasswordAndAReplugWithoutAClick) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    CNQLClientDlg& dlg = Open();
    dlg.ShowWindow(SW_SHOW);
    UIPasswordWnd* window = ShowEnterPageOf(dlg, t);
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
    ::SetForegroundWindow(dlg.m_hWnd);
    nqx::test::PumpAsTheProgramFor(200);
    const DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#1");
    struct Road {
        const char* name;
        std::function<void()> interrupt;
    } const roads[] = {
        {"a wrong password sent with Enter",
         [&] {
             PressKeys({'1', '1', '1', '1', '1', '1', '1', '1', VK_RETURN});
             ASSERT_TRUE(PumpMessagesUntil([&] { return !window->Waiting(); }, 10000));
             nqx::test::PumpAsTheProgramFor(200);
             EXPECT_EQ(Text(pm, L"l_info1"), L"密码错误，请重新输入");
         }},
        {"the token pulled out and put back",
         [&] {
             PressKeys({'2'});
             DeviceInterfaceNotice gone = notice;
             t.token->Unplug();
             dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&gone));
             EXPECT_NE(dlg.m_pages.CurrentPage(), kPageEnterPin);
             nqx::test::PumpAsTheProgramFor(200);
             DeviceInterfaceNotice back = notice;
             t.token->Plug();
             dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&back));
             // Back, the token first wants its account's login (no cloud here); the login's answer
             // then shows the password page, as here.
             dlg.ShowEnterPinPage();
             EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
             nqx::test::PumpAsTheProgramFor(200);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The box has the keyboard, as after a click into it.
        duitest::Layout(pm);
        window->edit_pwd->SetText(L"");
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, L""));
        road.interrupt();
        if (HasFatalFailure()) return;
        window->edit_pwd->SetText(L"");
        PressKeys({'2', '4', '6', '8'});
        EXPECT_EQ(duitest::Text(window->edit_pwd), L"2468");
        EXPECT_EQ(Text(pm, L"l_pwd_count"), L"4/16");
        EXPECT_TRUE(window->btn_next->IsEnabled());
        EXPECT_EQ(::GetFocus(), window->edit_pwd->GetNativeWindow()) << "the box has no field open";
    }
}

// Tab on the password page stops only at what a person can see and use: the box, 确定 once enabled,
// the reset link where shown; never the picture of the token's key, which shows only while the
// token waits.
TEST_F(DeviceWindows, TabOnThePasswordPageVisitsOnlyVisibleEnabledControls) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    dlg.ShowWindow(SW_SHOW);
    struct Case {
        bool setting;
        const wchar_t* typed;
        std::vector<std::wstring> stops;  // from the box, Tab after Tab
    } const cases[] = {
        {false, L"2", {L"btn_resetDevice", L"edit_pwd", L"btn_resetDevice"}},
        {false, L"2468", {L"btn_next", L"btn_resetDevice", L"edit_pwd"}},
        {true, L"2", {L"edit_pwd", L"edit_pwd"}},
        {true, L"2468", {L"btn_next", L"edit_pwd", L"btn_next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? "set " : "enter ") + std::to_string(std::wcslen(c.typed)));
        if (c.setting)
            dlg.ShowSetPinPage();
        else
            dlg.ShowEnterPinPage();
        UIPasswordWnd* window = PasswordWindow();
        ASSERT_NE(window, nullptr);
        DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
        ::SetForegroundWindow(dlg.m_hWnd);
        nqx::test::PumpAsTheProgramFor(200);
        duitest::Layout(pm);
        window->edit_pwd->SetText(L"");
        ASSERT_TRUE(duitest::Type(pm, window->edit_pwd, c.typed));
        std::vector<std::wstring> stops;
        for (size_t i = 0; i < c.stops.size(); ++i) {
            PressKeys({VK_TAB});
            DuiLib::CControlUI* focus = pm.GetFocus();
            stops.push_back(focus ? focus->GetName().GetData() : L"(none)");
            EXPECT_TRUE(focus && focus->IsVisible() && focus->IsEnabled()) << i;
        }
        EXPECT_EQ(stops, c.stops);
    }
    (void)t;
}

// ---- Rename ----------------------------------------------------------------------------------------

TEST_F(DeviceWindows, RenameByTypingAndAFailedRenameShowsItsCode) {
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    Open();
    Command(IDC_BTN_RENAME, DialogTitled(L"修改名称"), [&](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, IDC_DEVICE_NAME_COUNTER), L"0/14");
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        ::SetDlgItemTextW(dialog, IDC_DEVICE_NAME_EDIT, L"abc");
        EXPECT_EQ(ItemText(dialog, IDC_DEVICE_NAME_COUNTER), L"3/14");
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        ::SetDlgItemTextW(dialog, IDC_DEVICE_NAME_EDIT, L"Work key 2026");
        EXPECT_EQ(ItemText(dialog, IDC_DEVICE_NAME_COUNTER), L"13/14");
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        // A fifteenth byte is undone at once.
        ::SetDlgItemTextW(dialog, IDC_DEVICE_NAME_EDIT, L"Work key 2026 A");
        EXPECT_EQ(ItemText(dialog, IDC_DEVICE_NAME_EDIT), L"Work key 2026");
        Shot(L"rename_dialog");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_STREQ(g_deviceInfo.szName, L"Work key 2026");
    // The home page's name label, set on the window's thread.
    EXPECT_TRUE(PumpMessagesUntil(
        [&] {
            wchar_t shown[32] = {};
            ::GetWindowTextW(dlg_->m_pages.NewGenValue(0).GetSafeHwnd(), shown, 32);
            return std::wstring(shown) == L"Work key 2026";
        },
        3000));

    Command(IDC_BTN_RENAME, DialogTitled(L"修改名称"), [&](HWND dialog) {
        ::SetDlgItemTextW(dialog, IDC_DEVICE_NAME_EDIT, L"abcd");
        t.token->Unplug();
        WhenFound(ClientMessage(), [&, dialog](HWND box) {
            const std::wstring text = TakeClientMessage(box);
            EXPECT_NE(text.find(L"修改名称失败。"), std::wstring::npos) << text;
            EXPECT_NE(text.find(L"错误代码：0x"), std::wstring::npos) << text;
            Shot(L"rename_failed");
            EXPECT_TRUE(::IsWindow(dialog));
            ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
}

// ---- Activation --------------------------------------------------------------------------------

TEST_F(DeviceWindows, FirstGenerationTokenIsActivatedFromItsStatePage) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kFirstGen, {false, false, true});
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageNotActivated);
    Shot(L"activate_state_page");

    // Off-line: the message, and the token stays as it was.
    VirtualCloud::Control("offline");
    std::wstring offline;
    Command(IDC_BTN_ACTIVATE, ClientMessage(), [&](HWND box) { offline = TakeClientMessage(box); });
    // The cloud and the token are asked on the token's sequence: the answer comes to the window.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !offline.empty(); }, 15000));
    EXPECT_EQ(offline, L"请将计算机连接互联网");
    EXPECT_FALSE(t.book->Flags().activated);
    VirtualCloud::Control("online");

    bool shown = false;
    Command(IDC_BTN_ACTIVATE, DialogTitled(L"提示", 1342, IDC_ACTIVE_SUCCESS_DONE), [&](HWND dialog) {
        shown = ItemVisible(dialog, IDC_ACTIVE_SUCCESS_DONE) &&
                ItemVisible(dialog, IDC_ACTIVE_SUCCESS_SET_PIN) &&
                !ItemVisible(dialog, IDC_ACTIVE_SUCCESS_FAILED);
        Shot(L"activate_success");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(PumpMessagesUntil([&] { return shown && dlg.m_pages.CurrentPage() == kPageHome; }, 15000));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(t.book->Flags().activated);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
}

TEST_F(DeviceWindows, SecondGenerationTokenIsActivatedOnItsActivationPage) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kSecondGen, {false, false, true});
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageActivation);
    auto* window = dynamic_cast<UIActiveWnd*>(dlg.m_hosts.ActivationHost()->Hosted());
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pm = *window->GetPaintManagerUI();
    duitest::Layout(pm);

    // The activation call itself fails: the client's other cloud calls meanwhile (its heartbeat) do not.
    VirtualCloud::Control("fail token/activation 10");
    EXPECT_TRUE(duitest::Click(pm, window->btn_active));
    // The page answers while the activation runs on the token's sequence, its button off.
    EXPECT_FALSE(window->btn_active->IsEnabled());
    EXPECT_TRUE(PumpMessagesUntil([&] { return window->btn_active->IsEnabled(); }, 15000));
    EXPECT_EQ(Text(pm, L"l_info"), L"获取激活指令失败");
    EXPECT_TRUE(window->btn_active->IsEnabled());
    Shot(L"activate_page_failed");

    EXPECT_TRUE(duitest::Click(pm, window->btn_active));
    EXPECT_TRUE(PumpMessagesUntil([&] { return Text(pm, L"l_info").empty(); }, 15000));
    EXPECT_FALSE(window->btn_active->IsEnabled());
    EXPECT_TRUE(t.book->Flags().activated);
    // The follow-up reads the token again after its pause and leaves the activation page.
    EXPECT_TRUE(PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() != kPageActivation; }, 10000));
    EXPECT_TRUE(DeviceContext::Instance().Flags().activated);
}

// ---- Clock reset -------------------------------------------------------------------------------

TEST_F(DeviceWindows, ClockIsResetWithTheCodeTheTokenShowsAndAWrongCodeIsRefused) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kFirstGen, {true, false, false});
    // With its password not entered the token keeps the code on its screen: the user types it.
    CNQLClientDlg& dlg = Open();
    RegisterAndBind();  // the service resets the clock of a bound token only
    t.book->SetPowerOnPassword("13572468");
    dlg.ShowDeviceState();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageClockLost);
    Shot(L"clock_reset_state_page");

    struct Attempt {
        std::wstring code;
        bool success;
    };
    const std::string shown = t.book->ResetCodeOnScreen();
    const Attempt attempts[] = {
        {L"87654321" == std::wstring(shown.begin(), shown.end()) ? L"12345678" : L"87654321", false},
        {std::wstring(shown.begin(), shown.end()), true}};
    for (const Attempt& attempt : attempts) {
        bool resultShown = false;
        Command(
            IDC_BTN_RESET_CLOCK, DialogTitled(L"重置设备时间", 1342, IDC_RESET_TIME_CODE), [&](HWND dialog) {
                EXPECT_NE(ItemText(dialog, IDC_RESET_TIME_SERIAL).find(L"NQ16"), std::wstring::npos);
                // Empty and short codes never leave the dialog.
                ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
                EXPECT_EQ(ItemText(dialog, IDC_RESET_TIME_MESSAGE), L"请输入重置码");
                ::SetDlgItemTextW(dialog, IDC_RESET_TIME_CODE, L"1234");
                EXPECT_FALSE(ItemVisible(dialog, IDC_RESET_TIME_MESSAGE));
                ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
                EXPECT_EQ(ItemText(dialog, IDC_RESET_TIME_MESSAGE), L"请输入8位数字重置码");
                if (attempt.success) Shot(L"clock_reset_code");
                ::SetDlgItemTextW(dialog, IDC_RESET_TIME_CODE, attempt.code.c_str());
                WhenFound(DialogTitled(L"重置设备时间", 1342, IDC_RESET_TIME_2_RESULT), [&](HWND result) {
                    EXPECT_NE(ItemText(result, IDC_RESET_TIME_2_SERIAL).find(L"设备序列号："),
                              std::wstring::npos);
                    EXPECT_EQ(ItemText(result, IDC_RESET_TIME_2_RESULT),
                              attempt.success ? L"恭喜您，重置Norqal时间成功！" : L"重置Norqal时间失败！");
                    resultShown = true;
                    Shot(attempt.success ? L"clock_reset_success" : L"clock_reset_refused");
                    ::SendMessageW(result, WM_COMMAND, IDOK, 0);
                });
                ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            });
        EXPECT_TRUE(PumpMessagesUntil([&] { return resultShown; }, 15000));
        duitest::Pump(200);  // the token's state read again after the result
        EXPECT_EQ(t.book->Flags().clockSet, attempt.success);
    }
    EXPECT_NE(dlg.m_pages.CurrentPage(), kPageClockLost);
}

// ---- Unlock --------------------------------------------------------------------------------------

TEST_F(DeviceWindows, LockedFirstGenerationTokenIsUnlockedWithChallengeAndEmergencyCode) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kFirstGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    const std::string account = kAccount;
    RegisterAndBind();
    t.book->SetPowerOnPassword("24681357");
    t.book->Lock();
    dlg.ShowDeviceState();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageLocked);
    Shot(L"unlock_state_page");

    std::string emergency;
    Command(IDC_BTN_UNLOCK, DialogTitled(L"设备解锁", 1342, IDC_UNLOCK1_ACCOUNT), [&](HWND first) {
        // 下一步 is on once the opening's picture question is answered; then it checks before any
        // cloud call.
        ASSERT_TRUE(
            PumpMessagesUntil([&] { return ::IsWindowEnabled(::GetDlgItem(first, IDOK)) != FALSE; }, 20000));
        ::SendMessageW(first, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(ItemText(first, IDC_UNLOCK1_ACCOUNT_ERROR), L"请输入手机号/邮箱");
        ::SetDlgItemTextW(first, IDC_UNLOCK1_ACCOUNT, std::wstring(account.begin(), account.end()).c_str());
        ::SendMessageW(first, WM_COMMAND, IDC_UNLOCK1_SEND, 0);
        // Both buttons off while the cloud is asked; then the send's countdown keeps its own off.
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(first, IDOK)));
        EXPECT_TRUE(
            PumpMessagesUntil([&] { return ::IsWindowEnabled(::GetDlgItem(first, IDOK)) != FALSE; }, 20000));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(first, IDC_UNLOCK1_SEND)));
        const std::string code = VirtualCloud::LastCode(account, "unlock");
        ::SetDlgItemTextW(first, IDC_UNLOCK1_CODE, L"000000");
        PressAndWait(first, IDOK);
        EXPECT_EQ(ItemText(first, IDC_UNLOCK1_CODE_ERROR), L"校验码错误或已过期");
        ::SetDlgItemTextW(first, IDC_UNLOCK1_CODE, std::wstring(code.begin(), code.end()).c_str());
        Shot(L"unlock_account");
        WhenFound(DialogTitled(L"设备解锁", 1342, IDC_UNLOCK2_GENERATE), [&](HWND second) {
            // Seven digits are not a challenge: nothing goes to the service.
            const std::string challenge = t.book->UnlockChallengeOnScreen();
            ASSERT_EQ(challenge.size(), 8u);
            for (int i = 0; i < 7; ++i)
                ::SetDlgItemTextW(second, IDC_UNLOCK2_BOX_FIRST + i,
                                  std::wstring(1, wchar_t(challenge[i])).c_str());
            ::SendMessageW(second, WM_COMMAND, IDC_UNLOCK2_GENERATE, 0);
            EXPECT_EQ(ItemText(second, IDC_UNLOCK2_ERROR), L"请输入完整的挑战码");
            EXPECT_EQ(ItemText(second, IDC_UNLOCK2_CODE_AREA), L"应急码区域");
            ::SetDlgItemTextW(second, IDC_UNLOCK2_BOX_LAST, std::wstring(1, wchar_t(challenge[7])).c_str());
            PressAndWait(second, IDC_UNLOCK2_GENERATE);
            const std::wstring shown = ItemText(second, IDC_UNLOCK2_CODE_AREA);
            emergency.assign(shown.begin(), shown.end());
            Shot(L"unlock_emergency_code");
            ::SendMessageW(second, WM_COMMAND, IDCANCEL, 0);
        });
        ::SendMessageW(first, WM_COMMAND, IDOK, 0);
    });
    // The dialogs open once the cloud said the token is bound, off the window's thread.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !dlg.m_deviceOps.UnlockRunning(); }, 60000));
    ASSERT_EQ(emergency.size(), 8u) << emergency;
    // The user types the emergency code on the token; the client then finds it unlocked.
    EXPECT_EQ(t.book->EnterEmergencyCode(emergency), 0x90009000u);
    dlg.m_detection.OpenDevice(TRUE);
    dlg.ShowDeviceState();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
}

TEST_F(DeviceWindows, UnlockOfATokenBoundToNoAccountOnlySaysSo) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    // A serial of its own that no other test binds: the first token stays unplugged.
    tokens_.Add(kFirstGen).token->Unplug();
    AttachedToken& t = tokens_.Add(kFirstGen, {true, true, true});
    t.book->SetPowerOnPassword("24681357");
    t.book->Lock();
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageLocked);
    ASSERT_STREQ(g_deviceInfo.szSerial, L"NQ16000000000002");
    std::wstring text;
    // The not-bound notice, with the way to reach the maker.
    Command(IDC_BTN_UNLOCK, DialogTitled(L"提示", IDC_TITLE_TEXT, IDC_NO_BIND_CONTACT), [&](HWND notice) {
        text = ItemText(notice, IDC_NO_BIND_TEXT);
        ::SendMessageW(notice, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(PumpMessagesUntil([&] { return !dlg.m_deviceOps.UnlockRunning(); }, 15000));
    EXPECT_EQ(text, L"您的Norqal已锁定，且您未绑定任何账户，无法进行解锁");
    EXPECT_EQ(FindDialog(L"设备解锁"), nullptr);
}

// The unlock dialog's picture sits on its "RES\\iconclose3.png" background; an account check that
// the cloud answers with anything but "no such account", a lost connection among them, is named in
// the box and ends the dialog, from the send button and from the next button alike.
TEST_F(DeviceWindows, UnlockPictureHasItsBackgroundAndAnUnansweredAccountCheckEndsTheDialog) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    CImage expected;
    ASSERT_EQ(expected.Load(PrefstoreAPI::res_path(L"RES\\iconclose3.png").c_str()), S_OK);
    for (const int button : {IDC_UNLOCK1_SEND, IDOK}) {
        CDialog_Unlock1 unlock(DeviceContext::Instance());
        std::wstring message;
        WhenFound(DialogTitled(L"设备解锁", 1342, IDC_UNLOCK1_ACCOUNT), [&](HWND first) {
            PressAndWait(first, IDC_UNLOCK1_PICTURE);
            EXPECT_TRUE(unlock.m_btnPicture.HasImage());
            const CImage* background = unlock.m_btnPicture.ParentBackground();
            ASSERT_NE(background, nullptr);
            EXPECT_EQ(background->GetWidth(), expected.GetWidth());
            EXPECT_EQ(background->GetHeight(), expected.GetHeight());
            ::SetDlgItemTextW(first, IDC_UNLOCK1_ACCOUNT, L"13811112222");
            ::SetDlgItemTextW(first, IDC_UNLOCK1_CODE, L"123456");
            // Three failures an earlier test left with the cloud make the dialog ask for its
            // picture as it opens, and the next button would stop at the empty picture box.
            ::SetDlgItemTextW(first, IDC_UNLOCK1_PICTURE_TEXT, L"abcd");
            VirtualCloud::Control("offline");
            WhenFound(ClientMessage(), [&](HWND box) { message = TakeClientMessage(box); });
            ::SendMessageW(first, WM_COMMAND, button, 0);
        });
        EXPECT_EQ(unlock.DoModal(), IDCANCEL) << button;
        EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000004。") << button;
        VirtualCloud::Control("online");
    }
}

// ---- Factory reset -------------------------------------------------------------------------------

TEST(ResetTips, RefusalsGiveTheirTipsAndAnUnknownAnswerAGenericOne) {
    struct Case {
        int result;
        bool pictureEmpty;
        const wchar_t* label;
        const wchar_t* text;
    } const cases[] = {
        {3, true, L"l_AccountTips", L"请输入账号"},
        {4, true, L"l_PWD_TIPS", L"请输入密码"},
        {6, true, L"l_INTERNET_TIPS", L"请将计算机连接互联网"},
        {8, true, L"l_PWD_TIPS", L"账户名或密码错误"},
        {11, true, L"l_AccountTips", L"该账号与Norqal绑定的账号不匹配，请重新输入"},
        {17, true, L"l_checkCode", L"校验码错误"},
        {18, true, L"l_imageInfo", L"请输入验证码"},
        {18, false, L"l_imageInfo", L"验证码错误"},
        {20, true, L"l_checkCode", L"发送校验码失败"},
        {kResetNotAuthorised, true, L"l_AccountTips", L"重置失败，请稍后重试"},
        {1, true, nullptr, nullptr},
        {16, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const ResetTip tip = ResetTipFor(c.result, c.pictureEmpty);
        EXPECT_EQ(tip.label == nullptr, c.label == nullptr) << c.result;
        if (c.label) {
            EXPECT_STREQ(tip.label, c.label) << c.result;
            EXPECT_STREQ(tip.text, c.text) << c.result;
        }
    }
    EXPECT_TRUE(IsAccountFileSerial(L"NQ16000000000001"));
    for (const wchar_t* bad :
         {L"", L"..\\x", L"NQ16/0001", L"NQ16 0001", L"NQ1600000000000000000000000000001"})
        EXPECT_FALSE(IsAccountFileSerial(bad)) << bad;
}

TEST_F(DeviceWindows, LockedSecondGenerationTokenIsResetThroughItsAccountOnlyOnTheCloudsYes) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    std::vector<std::string> deleted;
    TheSiteStore().deleteUserFile = [&](const std::string& file) {
        deleted.push_back(file);
        return true;
    };
    CNQLClientDlg& dlg = Open();
    const std::string account = kAccount;
    RegisterAndBind();
    t.book->SetPowerOnPassword("24681357");
    t.book->Lock();
    dlg.m_detection.DetectDevice();
    dlg.m_presence.UpdateConnectionText();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    const std::wstring wideAccount(account.begin(), account.end());
    EXPECT_EQ(Text(pm, L"l_title"), L"Norqal已锁，请通过绑定的账户重置Norqal");

    // Sending to an account that does not exist: its tip, no countdown.
    // The checks run on the token's sequence: the button is off until their answer.
    ASSERT_TRUE(duitest::Type(pm, page->edit_account, L"13899990000"));
    EXPECT_TRUE(duitest::Click(pm, page->btn_checkCode));
    EXPECT_FALSE(page->btn_checkCode->IsEnabled());
    EXPECT_TRUE(PumpMessagesUntil([&] { return !Text(pm, L"l_AccountTips").empty(); }, 15000));
    EXPECT_EQ(Text(pm, L"l_AccountTips"), L"账户不存在，请核对后重新登录");
    EXPECT_TRUE(page->btn_checkCode->IsEnabled());

    page->edit_account->SetText(wideAccount.c_str());
    EXPECT_TRUE(duitest::Click(pm, page->btn_checkCode));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !Text(pm, L"l_checkCode").empty(); }, 15000));
    EXPECT_EQ(Text(pm, L"l_checkCode"), L"已发送校验码");
    EXPECT_FALSE(page->btn_checkCode->IsEnabled());
    const std::string code = VirtualCloud::LastCode(account, "unlock");
    page->edit_checkCode->SetText(std::wstring(code.begin(), code.end()).c_str());
    auto runReset = [&] {
        EXPECT_TRUE(duitest::Click(pm, page->btn_Next));
        PumpMessagesUntil([&] { return !page->Busy() && page->btn_Next->IsEnabled(); }, 15000);
    };

    // Refusals stop it: nothing reaches the token.
    page->edit_pwd->SetText(L"wrong-password");
    runReset();
    EXPECT_EQ(Text(pm, L"l_PWD_TIPS"), L"账户名或密码错误");
    page->edit_pwd->SetText(L"secret11");
    VirtualCloud::Control("fail token/factory-reset 99");
    runReset();
    EXPECT_EQ(Text(pm, L"l_AccountTips"), L"重置失败，请稍后重试");
    EXPECT_NE(t.book->StateText().find("locked"), std::string::npos) << t.book->StateText();
    Shot(L"factory_reset_refused");

    // The user declines on the token: nothing deleted.
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kCancel);
    runReset();
    EXPECT_EQ(Text(pm, L"l_AccountTips"), L"您已取消了重置Norqal");
    EXPECT_TRUE(deleted.empty());

    // Confirmed: the account file goes, the success window, then the token is read again: the reset
    // took its user key, so the binding login comes before a new password. The authorised reset
    // used its check code up: a new one.
    t.token->keyPress().SetAutoAnswer(vt::KeyAutoAnswer::kConfirm);
    const std::string second = SendCheckCode(account, "unlock");
    page->edit_checkCode->SetText(std::wstring(second.begin(), second.end()).c_str());
    bool announced = false;
    std::wstring story, next;
    WhenShown(L"PopupMsg_ResetDeviceSuccessWnd", [&](BasicWindow& done) {
        announced = true;
        story = Text(*done.GetPaintManagerUI(), L"l_Info");
        next = Text(*done.GetPaintManagerUI(), L"btn_setpassword");
        Shot(L"factory_reset_done");
        duitest::Click(*done.GetPaintManagerUI(),
                       duitest::Find(*done.GetPaintManagerUI(), L"btn_setpassword"));
    });
    runReset();
    EXPECT_EQ(t.book->StateText().find("locked"), std::string::npos) << t.book->StateText();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], "\\NQ16000000000001.xml");
    EXPECT_TRUE(announced);
    // The window names the step that comes: the binding, not a power-on password.
    EXPECT_EQ(story, L"Norqal已恢复出厂设置，请重新绑定账户。");
    EXPECT_EQ(next, L"去绑定");
    EXPECT_NE(t.book->StateText().find("unbound"), std::string::npos) << t.book->StateText();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    TheSiteStore().deleteUserFile = nullptr;
}

// A user who forgot the power-on password reaches the reset page with the token not locked: the
// page says so, offers the account password reset too, and shows the picture row from the third
// failure on, as the cloud asks for the picture from then.
TEST_F(DeviceWindows, ResetPageForAForgottenPasswordOffersTheAccountResetAndThePictureFromTheThirdFailure) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    // A token and an account of this test's own: the cloud counts failures per account too, and
    // the failures below must not make the other tests' account ask for a picture.
    constexpr char account[] = "13811112909";
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true}, u"1.02.003", "NQ16000000000909");
    CNQLClientDlg& dlg = Open();
    RegisterAndBind(account);
    t.book->SetPowerOnPassword("24681357");
    t.book->PowerCycle();
    dlg.m_detection.DetectDevice();
    dlg.ShowEnterPinPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pinPm = *window->GetPaintManagerUI();
    duitest::Layout(pinPm);
    WhenShown(L"PopupMsg_UIResetDeviceInfoWnd", [](BasicWindow& info) {
        duitest::Click(*info.GetPaintManagerUI(),
                       duitest::Find(*info.GetPaintManagerUI(), L"btn_ResetDevice"));
    });
    EXPECT_TRUE(duitest::Click(pinPm, window->btn_resetDevice));
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    EXPECT_EQ(Text(pm, L"l_title"), ResetHeading(false));
    // The page fills the page band, so its column sits in the window's middle.
    RECT client{};
    ::GetClientRect(page->GetHWND(), &client);
    EXPECT_EQ(client.right, 900);
    const RECT column = page->edit_account->GetPos();
    EXPECT_EQ(column.left + column.right, 900);

    // 忘记密码 opens the account password reset.
    bool passwordReset = false;
    WhenShown(L"PopupMsg_UIForgetPwd", [&](BasicWindow& w) {
        passwordReset = true;
        Shot(L"factory_reset_forgot_account_password");
        w.Close(1);
    });
    ASSERT_NE(page->btn_forgetPWD, nullptr);
    EXPECT_TRUE(duitest::Click(pm, page->btn_forgetPWD));
    EXPECT_TRUE(passwordReset);

    const std::string accountText = account;
    page->edit_account->SetText(std::wstring(accountText.begin(), accountText.end()).c_str());
    EXPECT_TRUE(duitest::Click(pm, page->btn_checkCode));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !Text(pm, L"l_checkCode").empty(); }, 15000));
    EXPECT_EQ(Text(pm, L"l_checkCode"), L"已发送校验码");
    // The news that the code went out reads in the success colour, not the error red.
    auto* codeTip = static_cast<DuiLib::CLabelUI*>(duitest::Find(pm, L"l_checkCode"));
    EXPECT_EQ(codeTip->GetTextColor(), account::kSuccessTipColor);
    const std::string code = VirtualCloud::LastCode(account, "unlock");
    page->edit_checkCode->SetText(std::wstring(code.begin(), code.end()).c_str());
    page->edit_pwd->SetText(L"wrong-password");
    // The cloud counts failures per machine too: these are counted for a machine of this test's
    // own, so that the other tests' unlocking meets no picture request.
    unsigned char machine[sizeof g_mCode];
    std::memcpy(machine, g_mCode, sizeof g_mCode);
    std::memset(g_mCode, 'C', sizeof g_mCode);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_TRUE(duitest::Click(pm, page->btn_Next));
        PumpMessagesUntil([&] { return !page->Busy() && page->btn_Next->IsEnabled(); }, 15000);
        EXPECT_EQ(Text(pm, L"l_PWD_TIPS"), L"账户名或密码错误") << attempt;
        EXPECT_EQ(page->edit_imageCode->IsVisible(), attempt >= 3) << attempt << " failures";
    }
    std::memcpy(g_mCode, machine, sizeof g_mCode);
    Shot(L"factory_reset_picture_row");
    // An error on the same label is red again.
    page->edit_checkCode->SetText(L"");
    EXPECT_NE(codeTip->GetTextColor(), account::kSuccessTipColor);
    EXPECT_EQ(t.book->StateText().find("unbound"), std::string::npos) << "no reset: " << t.book->StateText();
}

// The person sends the power-on password and does not press the key, then takes the reset link and
// sends the reset. Leaving the password page ended its key wait: the reset's answer comes within
// seconds, not after the token's time-out.
TEST_F(DeviceWindows, ResetTakenDuringThePasswordsKeyWaitIsAnsweredWithoutTheKey) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    AttachedToken& t = tokens_.Add(kSecondGen, {true, true, true});
    CNQLClientDlg& dlg = Open();
    t.book->SetPowerOnPassword("24681357");
    t.book->PowerCycle();
    dlg.m_detection.DetectDevice();
    dlg.ShowEnterPinPage();
    UIPasswordWnd* window = PasswordWindow();
    ASSERT_NE(window, nullptr);
    DuiLib::CPaintManagerUI& pinPm = *window->GetPaintManagerUI();
    duitest::Layout(pinPm);
    ASSERT_TRUE(duitest::Type(pinPm, window->edit_pwd, L"24681357"));
    ASSERT_TRUE(duitest::Click(pinPm, window->btn_next));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; }, 10000));

    WhenShown(L"PopupMsg_UIResetDeviceInfoWnd", [](BasicWindow& info) {
        duitest::Click(*info.GetPaintManagerUI(),
                       duitest::Find(*info.GetPaintManagerUI(), L"btn_ResetDevice"));
    });
    EXPECT_TRUE(duitest::Click(pinPm, window->btn_resetDevice));
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return t.token->keyPress().Poll() != vt::KeyWaitState::kWaiting; }, 1000))
        << "the password's key wait outlived its page";
    EXPECT_FALSE(window->Waiting());
    EXPECT_TRUE(window->edit_pwd->IsEnabled()) << "the page comes back ready for input";

    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    // An account the cloud does not know: its answer is the first check on the sequence.
    page->edit_account->SetText(L"13899990000");
    page->edit_pwd->SetText(L"secret11");
    page->edit_checkCode->SetText(L"123456");
    const ULONGLONG sent = ::GetTickCount64();
    EXPECT_TRUE(duitest::Click(pm, page->btn_Next));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !page->Busy() && page->btn_Next->IsEnabled(); }, 15000));
    EXPECT_LT(::GetTickCount64() - sent, 5000u) << "the reset waited behind the key wait";
    EXPECT_EQ(Text(pm, L"l_AccountTips"), L"账户不存在，请核对后重新登录");
    EXPECT_NE(t.book->StateText().find("pin-set"), std::string::npos) << t.book->StateText();
}

// A reset sent while other token work holds the sequence (a key wait nobody answers), then left
// with 返回输入开机密码: when that wait times out, the reset does not run. No confirmation box
// shows, the token keeps its binding, its password and its items.
TEST_F(DeviceWindows, ResetLeftBeforeItsTurnNeverRuns) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    constexpr char account[] = "13811112911";
    nqx::vtoken::test::TokenSetup setup;
    setup.book.serial = "NQ16000000000911";
    setup.flags = {true, true, true};
    setup.keyTimeout = std::chrono::seconds(3);
    AttachedToken& t = tokens_.Add(setup);
    CNQLClientDlg& dlg = Open();
    RegisterAndBind(account);
    ASSERT_EQ(dev_addSecurityBook(g_hDevice, "mailbox", "", "alice", "", 0, "work", 0), TOKEN_STATUS_OK);
    t.book->SetPowerOnPassword("24681357");
    t.book->PowerCycle();
    dlg.m_detection.DetectDevice();
    const std::string stateBefore = t.book->StateText();
    ASSERT_NE(stateBefore.find(" bound"), std::string::npos) << stateBefore;

    // The sequence held: a password check whose key nobody presses, until the token's time-out.
    WindowTasks other(DeviceContext::Instance().Runner());
    std::optional<int> firstWait;
    RegCallBack* callBack = &dlg;
    ASSERT_TRUE(other.PostTaskAndReplyWithResult<int>(
        [callBack] {
            int result = 0;
            callBack->VerifyPowerOnPin(L"24681357", &result);
            return result;
        },
        [&firstWait](int result) { firstWait = result; }));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return t.token->keyPress().Poll() == vt::KeyWaitState::kWaiting; }, 10000));

    dlg.ShowResetDevicePage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    const std::string accountText = account;
    const std::string code = SendCheckCode(account, "unlock");
    page->edit_account->SetText(std::wstring(accountText.begin(), accountText.end()).c_str());
    page->edit_pwd->SetText(L"secret11");
    page->edit_checkCode->SetText(std::wstring(code.begin(), code.end()).c_str());
    EXPECT_TRUE(duitest::Click(pm, page->btn_Next));
    EXPECT_TRUE(page->Busy()) << "the reset waits for its turn";
    EXPECT_TRUE(duitest::Click(pm, page->btn_cancelReset));
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageEnterPin);
    EXPECT_FALSE(page->Busy());
    EXPECT_TRUE(page->btn_Next->IsEnabled());

    bool boxShown = false;
    auto watch = [&] {
        boxShown = boxShown || WindowOfClass(L"PopupMsg_UIResetDevice") != nullptr;
        return false;
    };
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            watch();
            return firstWait.has_value();
        },
        15000));
    EXPECT_EQ(*firstWait, PIN_TIMED_OUT) << "the first wait ran to the token's time-out";
    PumpMessagesUntil(watch, 2000);
    EXPECT_FALSE(boxShown) << "the reset's confirmation showed on another page";
    EXPECT_EQ(DeviceContext::Instance().Runner().Pending(), 0u);
    EXPECT_EQ(t.book->StateText(), stateBefore);
    EXPECT_TRUE(t.book->ItemPasswordOf(u"mailbox").has_value()) << "the items are gone";
}

// A click on the reset page's picture fetches the new one off the window's thread: the click
// returns before the cloud answers, and the picture comes with the answer. A page gone before the
// answer drops it.
TEST_F(DeviceWindows, ResetPagePictureComesWithTheCloudsAnswerWithoutHoldingTheWindow) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    page->btn_ImageCode->SetVisible(true);  // as from the third failure on
    auto picture = [&] { return std::wstring(page->btn_ImageCode->GetBkImage()); };
    ASSERT_EQ(picture(), L"");
    VirtualCloud::Control("slow 700");
    ASSERT_TRUE(duitest::Click(pm, page->btn_ImageCode));
    EXPECT_EQ(picture(), L"") << "the click waited for the cloud";
    EXPECT_TRUE(PumpMessagesUntil([&] { return !picture().empty(); }, 15000));
    EXPECT_NE(::GetFileAttributesW(picture().c_str()), INVALID_FILE_ATTRIBUTES) << picture();

    ASSERT_TRUE(duitest::Click(pm, page->btn_ImageCode));
    dlg_->DestroyWindow();
    dlg_.reset();
    PumpMessagesUntil([] { return false; }, 1500);
}

// ---- Site feedback -------------------------------------------------------------------------------

TEST(FeedbackRefusal, LengthAndDuplicatesAreRefusedBeforeAnyCloudCall) {
    const std::vector<FeedbackSite> reported = {{"https://a.example/", "", "2026/12/15"}};
    EXPECT_EQ(FeedbackRefusal(L"", reported), L"地址长度为1-128字符！");
    EXPECT_EQ(FeedbackRefusal(std::wstring(129, L'a'), reported), L"地址长度为1-128字符！");
    EXPECT_EQ(FeedbackRefusal(std::wstring(128, L'a'), reported), L"");
    EXPECT_EQ(FeedbackRefusal(L"https://a.example/", reported), L"该站点您已提交，请勿重复提交！");
    EXPECT_EQ(FeedbackRefusal(L"https://A.example/", reported), L"");
}

TEST_F(DeviceWindows, FeedbackIsSubmittedRefusedAsDuplicateAndFailsOffline) {
    if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud";
    tokens_.Add(kSecondGen, {true, true, true});
    std::vector<FeedbackSite> list;
    TheSiteStore().feedbackList = [&] { return list; };
    TheSiteStore().addFeedback = [&](const std::string& site, const std::string& name,
                                     const std::string& date) {
        list.push_back({site, name, date});
        return true;
    };
    CNQLClientDlg& dlg = Open();
    dlg.ShowFeedbackPage();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageFeedback);
    auto* page = dynamic_cast<UI_UserFeedback*>(dlg.m_hosts.FeedbackHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    EXPECT_TRUE(page->l_defaultInfo->IsVisible());

    // The cloud's answer takes a while: the click returns at once, the window keeps answering, and
    // the button stays off (no second report) until the answer is shown.
    VirtualCloud::Control("slow 1500");
    ASSERT_TRUE(duitest::Type(pm, page->edit_url, L"https://shop.example.cn/"));
    const DWORD clicked = ::GetTickCount();
    EXPECT_TRUE(duitest::Click(pm, page->btn_commit));
    EXPECT_LT(::GetTickCount() - clicked, 750u);
    EXPECT_FALSE(page->btn_commit->IsEnabled());
    EXPECT_TRUE(duitest::Click(pm, page->btn_commit));
    std::atomic<bool> answered{false};
    std::thread other([&, window = dlg.GetSafeHwnd()] {
        DWORD_PTR ignored = 0;
        answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 500, &ignored) != 0;
    });
    EXPECT_TRUE(PumpMessagesUntil([&] { return page->btn_commit->IsEnabled(); }, 15000));
    other.join();
    EXPECT_TRUE(answered) << "the window's thread waited for the cloud";
    VirtualCloud::Control("slow 0");
    EXPECT_EQ(Text(pm, L"l_HintInfo"), L"您的反馈已提交成功");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].url, "https://shop.example.cn/");
    EXPECT_FALSE(page->l_defaultInfo->IsVisible());
    duitest::Pump(200);
    Shot(L"feedback_submitted");

    ASSERT_TRUE(duitest::Type(pm, page->edit_url, L"https://shop.example.cn/"));
    EXPECT_TRUE(duitest::Click(pm, page->btn_commit));
    EXPECT_EQ(Text(pm, L"l_HintInfo"), L"该站点您已提交，请勿重复提交！");
    EXPECT_EQ(list.size(), 1u);

    VirtualCloud::Control("offline");
    ASSERT_TRUE(duitest::Type(pm, page->edit_url, L"https://other.example.cn/"));
    EXPECT_TRUE(duitest::Click(pm, page->btn_commit));
    EXPECT_TRUE(PumpMessagesUntil([&] { return page->btn_commit->IsEnabled(); }, 15000));
    EXPECT_EQ(Text(pm, L"l_HintInfo"), L"您的反馈提交失败");
    EXPECT_EQ(Text(pm, L"edit_url"), L"https://other.example.cn/");
    EXPECT_EQ(list.size(), 1u);
    Shot(L"feedback_offline");
    TheSiteStore().feedbackList = nullptr;
    TheSiteStore().addFeedback = nullptr;
}

}  // namespace
