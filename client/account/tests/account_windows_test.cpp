// The account windows through the main window, against nqx-vcloud (run-with-vcloud.sh) and a
// second-generation virtual token in this process: sign-up and binding end to end, the login's
// refusals and captcha, the check-code step, and the password reset.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "PrefstoreAPI.h"
#include "account_kit.h"
#include "action_log.h"
#include "files/data_folder.h"
#include "basic_window.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "client_on_cloud.h"
#include "device_state.h"
#include "hosted_window.h"
#include "install_account_windows.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "reset_device_page.h"
#include "resource.h"
#include "secret_scan.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"
#include "top_windows.h"

namespace {

using nqlcomm::test::VirtualCloud;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

std::wstring W(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The popup of that class that this thread shows now, or null. A window of the class in another
// test program of the session is none of this test's.
HWND ShownPopup(const wchar_t* className) {
    return nqx::test::FindThreadWindow([className](HWND window) {
        wchar_t name[128] = {};
        ::GetClassNameW(window, name, 128);
        return std::wcscmp(name, className) == 0 && ::IsWindowVisible(window);
    });
}

struct PopupWatch {
    std::wstring className;
    std::function<void(BasicWindow&)> drive;
    DWORD timeoutMs;
    DWORD start = ::GetTickCount();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    bool late = false;
};

void LookForPopup(const std::shared_ptr<PopupWatch>& watch) {
    // The test that asked has ended: a popup that comes now is another test's.
    if (::testing::UnitTest::GetInstance()->current_test_info() != watch->test) return;
    HWND popup = ShownPopup(watch->className.c_str());
    if (!popup) {
        if (!watch->late && ::GetTickCount() - watch->start >= watch->timeoutMs) {
            watch->late = true;
            ADD_FAILURE() << "no window of class " << watch->className << " within " << watch->timeoutMs
                          << " ms";
        }
        duitest::RunLater([watch] { LookForPopup(watch); }, 50);
        return;
    }
    if (!watch->late) {
        auto* object = static_cast<DuiLib::CWindowWnd*>(::GetPropW(popup, L"DuiLib.CWindowWnd"));
        if (auto* window = dynamic_cast<BasicWindow*>(object))
            watch->drive(*window);
        else
            ADD_FAILURE() << watch->className << " is no skinned window";
    }
    // A popup left open after a failure holds the modal loop that the test waits in: closed, the
    // test goes on to its end.
    if (::testing::Test::HasFailure() && ::IsWindow(popup)) ::PostMessageW(popup, WM_CLOSE, 0, 0);
}

// Drives the popup of that class once this thread shows it, from whatever message loop runs then
// (the popup's own modal loop included). The look never blocks the thread: the popup is often made
// from a cloud answer that this thread has still to take from its queue. A popup that does not
// come in time fails the test; one that a failed drive leaves open, or that comes too late, is
// closed, so the test ends instead of hanging in its modal loop.
void WhenShown(const wchar_t* className, std::function<void(BasicWindow&)> drive, DWORD timeoutMs = 20000) {
    auto watch = std::make_shared<PopupWatch>(PopupWatch{className, std::move(drive), timeoutMs});
    duitest::RunLater([watch] { LookForPopup(watch); }, 50);
}

// What stood over a page at the moment it was shown: the rectangles of the visible popups of
// these classes, caught by a hook on the page's host as the main window shows it.
class OverPageWhenShown {
public:
    OverPageWhenShown(HWND host, std::vector<std::wstring> popupClasses) {
        host_ = host;
        classes_ = std::move(popupClasses);
        seen_.clear();
        shown_ = false;
        hook_ = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &OnMessage, nullptr, ::GetCurrentThreadId());
    }
    ~OverPageWhenShown() { ::UnhookWindowsHookEx(hook_); }
    bool Hooked() const { return hook_ != nullptr; }
    bool Shown() const { return shown_; }
    const std::vector<RECT>& Seen() const { return seen_; }

private:
    static LRESULT CALLBACK OnMessage(int code, WPARAM wParam, LPARAM lParam) {
        const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (code == HC_ACTION && !shown_ && message->hwnd == host_ &&
            message->message == WM_WINDOWPOSCHANGED &&
            (reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags & SWP_SHOWWINDOW)) {
            shown_ = true;
            for (const std::wstring& name : classes_)
                if (HWND popup = ShownPopup(name.c_str())) {
                    RECT rect = {};
                    ::GetWindowRect(popup, &rect);
                    seen_.push_back(rect);
                }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline HWND host_ = nullptr;
    static inline std::vector<std::wstring> classes_;
    static inline std::vector<RECT> seen_;
    static inline bool shown_ = false;
    HHOOK hook_ = nullptr;
};

// A label of a hosted page on the screen.
RECT ScreenRect(HostedWindow& page, const wchar_t* name) {
    DuiLib::CPaintManagerUI& pm = *page.GetPaintManagerUI();
    duitest::Layout(pm);
    RECT rect = duitest::Find(pm, name)->GetPos();
    ::MapWindowPoints(page.GetHWND(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The lines at the head of a hosted page, top to bottom, each laid out in a band of its own, and
// its text, in the font this machine gives the skin's face, within that band.
void ExpectLinesKeepToTheirBands(HostedWindow& page, std::initializer_list<const wchar_t*> names) {
    DuiLib::CPaintManagerUI& pm = *page.GetPaintManagerUI();
    duitest::Layout(pm);
    HDC dc = ::GetDC(page.GetHWND());
    LONG above = LONG_MIN;
    for (const wchar_t* name : names) {
        auto* label = static_cast<DuiLib::CLabelUI*>(duitest::Find(pm, name)->GetInterface(L"Label"));
        ASSERT_NE(label, nullptr) << name;
        const RECT band = label->GetPos();
        EXPECT_GE(band.top, above) << name << " reaches into the line above";
        above = band.bottom;
        RECT ink = {0, 0, 10000, 0};
        const HGDIOBJ old = ::SelectObject(dc, pm.GetFont(label->GetFont()));
        ::DrawTextW(dc, label->GetText().GetData(), -1, &ink, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        ::SelectObject(dc, old);
        EXPECT_LE(ink.bottom, band.bottom - band.top) << name << " is taller than its band";
        EXPECT_LE(ink.right, band.right - band.left) << name << " is wider than its band";
    }
    ::ReleaseDC(page.GetHWND(), dc);
}

// Registers an account through NQLComm, as another client would have.
void RegisterAccount(const std::string& account, const char* password) {
    uint32_t wait = 0;
    ASSERT_EQ(eCloud_sendCaptcha("", account.c_str(), "register", &wait), 0u);
    const std::string code = VirtualCloud::LastCode(account, "register");
    ASSERT_EQ(eCloud_mobileRegister(account.c_str(), code.c_str(), password,
                                    reinterpret_cast<const char*>(g_mCode)),
              0u);
}

class AccountWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud (run-with-vcloud.sh)";
        StartClientOnVirtualCloud();
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
        if (!VirtualCloud::Available()) return;
        VirtualCloud::Control("online");
        VirtualCloud::Control("slow 0");
    }
    CNQLClientDlg& Open() {
        // The process's token state outlives a window: each test's client starts as a new process.
        DeviceContext::Instance().SetFlags({});
        DeviceContext::Instance().DropBindToken();
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        InstallAccountWindows(dlg_->m_hosts.Makers(), DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesUntil([] { return false; }, 300);
        return *dlg_;
    }
    DuiLib::CPaintManagerUI& Login() { return *dlg_->m_hosts.BindHost()->Hosted()->GetPaintManagerUI(); }
    DuiLib::CPaintManagerUI& Step2() { return *dlg_->m_hosts.BindStep2Host()->Hosted()->GetPaintManagerUI(); }
    static DuiLib::CEditUI* Edit(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
        return duitest::Find<DuiLib::CEditUI>(pm, name);
    }
    static std::wstring Text(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
        return duitest::Text(duitest::Find(pm, name));
    }
    static void Type(DuiLib::CPaintManagerUI& pm, const wchar_t* name, const std::wstring& text) {
        DuiLib::CEditUI* edit = Edit(pm, name);
        ASSERT_NE(edit, nullptr) << name;
        edit->SetText(L"");
        ASSERT_TRUE(duitest::Type(pm, edit, text)) << name;
    }
    static void Click(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
        duitest::Layout(pm);
        ASSERT_TRUE(duitest::Click(pm, duitest::Find(pm, name))) << name;
    }
    // Clicks a button that is off while its work runs, and waits until the answer turned it on.
    static void ClickAndWait(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
        Click(pm, name);
        EXPECT_TRUE(PumpMessagesUntil([&] { return duitest::Find(pm, name)->IsEnabled(); }, 20000)) << name;
        duitest::Pump(100);
    }
    // Logs in on page 15 and waits until the login came back.
    void LogIn(const std::wstring& account, const std::wstring& password, const std::wstring& picture = L"") {
        DuiLib::CPaintManagerUI& pm = Login();
        Type(pm, L"edit_account", account);
        Type(pm, L"edit_pwd", password);
        if (!picture.empty()) Type(pm, L"edit_checkCode", picture);
        Click(pm, L"btn_nextDefault");
        PumpMessagesUntil([&] { return duitest::Find(pm, L"btn_nextDefault")->IsEnabled(); }, 20000);
        duitest::Pump(100);
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

TEST_F(AccountWindows, SignUpWithAMobileNumberBindsTheTokenAndLeadsToTheHomePage) {
    nqx::vtoken::test::AttachedToken& token = tokens_.Add(kSecondGen, {}, u"1.02.003", "NQ16000000000101");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    ASSERT_NE(dlg.m_hosts.BindHost()->Hosted(), nullptr);
    duitest::Screenshot(L"bind_login");
    const std::string mobile = "13900000101";

    // The sign-up windows stand where the power-on password page has its title: once the page
    // shows, none of them may still be seen over it.
    OverPageWhenShown overPasswordPage(dlg.m_hosts.PasswordHost()->m_hWnd,
                                       {L"PopupMsg_UIFastRegister", L"PopupMsg_UIRegisterStep2"});
    ASSERT_TRUE(overPasswordPage.Hooked());
    bool registered = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& first) {
        DuiLib::CPaintManagerUI& pm = *first.GetPaintManagerUI();
        Type(pm, L"edit_account", W(mobile));
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return !Text(pm, L"l_info2").empty(); }, 15000);
        EXPECT_EQ(Text(pm, L"l_info2"), L"校验码已发送");
        duitest::Pump(300);
        EXPECT_FALSE(duitest::Find(pm, L"btn_send_checkcode")->IsEnabled());
        EXPECT_NE(Text(pm, L"btn_send_checkcode").find(L"秒"), std::wstring::npos);
        // Letters typed into the code box do not stay.
        const std::string code = VirtualCloud::LastCode(mobile, "register");
        ASSERT_EQ(code.size(), 6u);
        Type(pm, L"edit_checkcode", W(code.substr(0, 3)) + L"a" + W(code.substr(3)));
        EXPECT_EQ(Text(pm, L"edit_checkcode"), W(code));
        duitest::Pump(400);
        duitest::Screenshot(L"register_code_sent");
        // The second step opens only once the cloud has answered on the code, which this thread
        // takes from its queue after this look has started.
        WhenShown(L"PopupMsg_UIRegisterStep2", [&](BasicWindow& second) {
            VirtualCloud::Control("slow 0");
            // The shorter second step stands where the first stood, so its edge never runs
            // through the page title that the first one covered.
            RECT step1 = {}, step2 = {};
            ::GetWindowRect(first.GetHWND(), &step1);
            ::GetWindowRect(second.GetHWND(), &step2);
            EXPECT_EQ(step2.left, step1.left);
            EXPECT_EQ(step2.top, step1.top);
            DuiLib::CPaintManagerUI& pm2 = *second.GetPaintManagerUI();
            EXPECT_TRUE(Edit(pm2, L"edit_account")->IsPasswordMode());
            EXPECT_TRUE(Edit(pm2, L"edit_pwd")->IsPasswordMode());
            Type(pm2, L"edit_account", L"secret77");
            Type(pm2, L"edit_pwd", L"secret78");
            ClickAndWait(pm2, L"btn_reg");
            EXPECT_EQ(Text(pm2, L"l_info2"), L"两次输入密码不一致");
            Type(pm2, L"edit_pwd", L"secret77");
            duitest::Pump(400);
            duitest::Screenshot(L"register_password");
            Click(pm2, L"btn_reg");  // registers, binds and closes
            // Registered: no tip, and the window closes itself (a refusal would leave it open).
            const HWND window = second.GetHWND();
            auto tip = [&] {
                return ::IsWindowVisible(window) ? Text(pm2, L"l_info2") + Text(pm2, L"l_info1")
                                                 : std::wstring();
            };
            PumpMessagesUntil([&] { return !::IsWindowVisible(window) || !tip().empty(); }, 30000);
            EXPECT_EQ(tip(), L"");
            EXPECT_FALSE(::IsWindowVisible(window));
            if (::IsWindowVisible(window)) second.Close(0);
            registered = true;
        });
        // The cloud of a loaded machine answers late, and the step comes after its answer.
        VirtualCloud::Control("slow 1000");
        Click(pm, L"btn_next");
        EXPECT_TRUE(PumpMessagesUntil([&] { return registered; }, 30000)) << "the sign-up did not end";
    });
    Click(Login(), L"btn_fastReg");
    ASSERT_TRUE(registered);

    // Bound: the token holds the user key and the power-on password page asks for a new one.
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    ASSERT_TRUE(overPasswordPage.Shown());
    const RECT title = ScreenRect(*dlg.m_hosts.PasswordHost()->Hosted(), L"l_title");
    EXPECT_FALSE(::IsRectEmpty(&title));
    for (const RECT& popup : overPasswordPage.Seen()) {
        RECT crossed = {};
        EXPECT_FALSE(::IntersectRect(&crossed, &popup, &title))
            << "a sign-up window at (" << popup.left << "," << popup.top << ")-(" << popup.right << ","
            << popup.bottom << ") stood over the page title (" << title.left << "," << title.top << ")-("
            << title.right << "," << title.bottom << ")";
    }
    ExpectLinesKeepToTheirBands(*dlg.m_hosts.PasswordHost()->Hosted(),
                                {L"l_setpwd", L"l_title", L"l_setpwdEx"});
    EXPECT_TRUE(DeviceContext::Instance().Flags().hasUserKey);
    EXPECT_TRUE(DeviceContext::Instance().HasBindToken());
    EXPECT_EQ(eCloud_checkBindStatus("NQ16000000000101"), 0u);
    EXPECT_EQ(eCloud_checkBindStatus("NQ16 0000 0000 0101"), 0u);
    EXPECT_FALSE(dlg.m_account.HoldsBindPassword());
    EXPECT_TRUE(DeviceContext::Instance().LoadBindToken());  // what a restarted client reads back
    duitest::Screenshot(L"bind_success_set_pin");

    // The power-on password, confirmed on the token, opens the home page with its tabs.
    token.token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    int result = 0;
    bool flag = true;
    dlg.SetPowerOnPin(L"2468", &flag, &result);
    PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageHome; }, 5000);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome) << result;
    for (int tab = 0; tab < kTabCount; ++tab)
        EXPECT_TRUE(dlg.m_pages.TitleBar().IsEnabled(MainPages::TabButton(tab)));
}

// The token leaves while the sign-up is open: the sign-up leaves with its page, and the main window
// takes input again (no modal loop is left running without a window to end it).
TEST_F(AccountWindows, SignUpLeavesWithItsPageWhenTheTokenIsUnplugged) {
    nqx::vtoken::test::AttachedToken& token = tokens_.Add(kSecondGen, {}, u"1.02.003", "NQ16000000000404");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    bool shown = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& signUp) {
        shown = true;
        Type(*signUp.GetPaintManagerUI(), L"edit_account", L"13900000404");
        token.token->Unplug();
        DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#1");
        dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&notice));
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
        EXPECT_TRUE(PumpMessagesUntil([&] { return !::IsWindowVisible(signUp.GetHWND()); }, 5000))
            << "the sign-up stayed over the no-token page";
    });
    Click(Login(), L"btn_fastReg");  // back once the sign-up's modal loop has ended
    ASSERT_TRUE(shown);
    EXPECT_EQ(ShownPopup(L"PopupMsg_UIFastRegister"), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(dlg.m_hWnd));
}

TEST_F(AccountWindows, LoginRefusalsShowTheirOwnTextsAndThreeFailuresAskForThePicture) {
    tokens_.Add(kSecondGen);
    const std::string mobile = "13900000202";
    RegisterAccount(mobile, "secret1");
    Open();
    DuiLib::CPaintManagerUI& pm = Login();
    // Empty fields say what goes in them (the skin's hints were under a name the Edit ignores).
    EXPECT_STREQ(Edit(pm, L"edit_account")->GetTipValue(), L"手机号/邮箱");
    EXPECT_STREQ(Edit(pm, L"edit_pwd")->GetTipValue(), L"密码");
    struct Case {
        std::wstring account, password;
        const wchar_t* label;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"", L"secret1", L"Text_AccountTips", L"请输入账号"},
        {L"12345", L"secret1", L"Text_AccountTips", L"请输入正确的手机号或邮箱"},
        {L"13900000299", L"secret1", L"Text_AccountTips", L"账户不存在，请核对后重新登录"},
        {W(mobile), L"", L"L_PWD_TIPS", L"请输入密码"},
        {W(mobile), L"wrong11", L"L_PWD_TIPS", L"账户名或密码错误"},
    };
    for (const Case& c : cases) {
        LogIn(c.account, c.password);
        EXPECT_EQ(Text(pm, c.label), c.text) << c.text;
    }
    // A Chinese character in the password is refused before any cloud call.
    Edit(pm, L"edit_pwd")->SetText(L"密码");  // pasted: the box takes no input method
    Click(pm, L"btn_nextDefault");
    EXPECT_EQ(Text(pm, L"L_PWD_TIPS"), L"您输入的内容包含非法字符，请重新输入");
    EXPECT_EQ(Text(pm, L"edit_pwd"), L"");
    // Typing empties only that box's tip.
    Type(pm, L"edit_account", L"1");
    EXPECT_EQ(Text(pm, L"L_PWD_TIPS"), L"您输入的内容包含非法字符，请重新输入");

    LogIn(W(mobile), L"wrong22");
    EXPECT_FALSE(duitest::Find(pm, L"btn_checkCode")->IsVisible());
    LogIn(W(mobile), L"wrong33");  // the third failure of this account
    EXPECT_TRUE(duitest::Find(pm, L"btn_checkCode")->IsVisible());
    EXPECT_TRUE(duitest::Find(pm, L"edit_checkCode")->IsVisible());
    duitest::Screenshot(L"bind_login_captcha");
    LogIn(W(mobile), L"secret1");
    EXPECT_EQ(Text(pm, L"l_checkCode"), L"请输入验证码");
    LogIn(W(mobile), L"secret1", L"zzzz");
    EXPECT_EQ(Text(pm, L"l_checkCode"), L"验证码错误");

    VirtualCloud::Control("offline");
    LogIn(W(mobile), L"secret1");
    EXPECT_EQ(Text(pm, L"L_INTERNET_TIPS"), L"请将计算机连接互联网");
    VirtualCloud::Control("online");
    // Showing the page again empties the boxes and hides the picture row.
    dlg_->m_hosts.BindHost()->Reset();
    EXPECT_EQ(Text(pm, L"edit_account"), L"");
    EXPECT_FALSE(duitest::Find(pm, L"btn_checkCode")->IsVisible());
}

TEST_F(AccountWindows, LoginAndCheckCodeBindTheTokenAndAWrongCodeIsRefused) {
    tokens_.Add(kSecondGen, {}, u"1.02.003", "NQ16000000000303");
    const std::string mobile = "13900000303";
    RegisterAccount(mobile, "secret1");
    CNQLClientDlg& dlg = Open();
    EXPECT_TRUE(Edit(Login(), L"edit_pwd")->IsPasswordMode());
    const auto clicked = std::chrono::steady_clock::now();
    LogIn(W(mobile), L"secret1");
    PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageBindStep2; }, 5000);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindStep2);
    DuiLib::CPaintManagerUI& pm = Step2();
    EXPECT_EQ(Text(pm, L"l_TelNo"), L"139****303");
    EXPECT_FALSE(duitest::Find(pm, L"btn_time")->IsEnabled());
    duitest::Pump(1200);
    // The countdown starts at 180 when the code is sent and loses one each second; on a loaded
    // machine more than a second or two may lie between the click and this reading.
    const int passed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - clicked).count());
    const std::wstring countdown = Text(pm, L"btn_time");
    const int left = _wtoi(countdown.c_str());
    EXPECT_EQ(countdown, std::to_wstring(left) + L"秒");
    EXPECT_LE(left, 180);
    EXPECT_GE(left, 179 - passed) << countdown << " after " << passed << " s";
    duitest::Screenshot(L"bind_check_code");

    ClickAndWait(pm, L"btn_Next");
    EXPECT_EQ(Text(pm, L"l_info"), L"校验码不能为空");
    Type(pm, L"edit_TelCode", L"1x2y");
    EXPECT_EQ(Text(pm, L"edit_TelCode"), L"12");
    EXPECT_EQ(Text(pm, L"l_info"), L"");
    Type(pm, L"edit_TelCode", L"000000");
    ClickAndWait(pm, L"btn_Next");
    EXPECT_EQ(Text(pm, L"l_info"), L"校验码错误");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageBindStep2);
    duitest::Screenshot(L"bind_check_code_refused");

    Type(pm, L"edit_TelCode", W(VirtualCloud::LastCode(mobile, "bind")));
    ClickAndWait(pm, L"btn_Next");
    PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageSetPin; }, 5000);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageSetPin);
    EXPECT_TRUE(DeviceContext::Instance().Flags().hasUserKey);
    EXPECT_EQ(eCloud_checkBindStatus("NQ16000000000303"), 0u);
    duitest::Screenshot(L"bind_success");
}

TEST_F(AccountWindows, PasswordResetWalksBothStepsAndTheNewPasswordLogsIn) {
    tokens_.Add(kSecondGen);
    const std::string mobile = "13900000404";
    RegisterAccount(mobile, "secret1");
    Open();
    bool done = false;
    WhenShown(L"PopupMsg_UIForgetPwd", [&](BasicWindow& window) {
        DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
        Type(pm, L"edit_userAcount", L"13900000499");
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return !Text(pm, L"l_info1").empty(); }, 15000);
        EXPECT_EQ(Text(pm, L"l_info1"), L"该账号没有注册");
        EXPECT_TRUE(duitest::Find(pm, L"btn_send_checkcode")->IsEnabled());  // no countdown

        Type(pm, L"edit_userAcount", W(mobile));
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return Text(pm, L"l_info2") == L"校验码已发送"; }, 15000);
        EXPECT_FALSE(duitest::Find(pm, L"btn_send_checkcode")->IsEnabled());
        // The news that the code went out is no error: the success colour, not the error red.
        auto* info2 = static_cast<DuiLib::CLabelUI*>(duitest::Find(pm, L"l_info2"));
        EXPECT_EQ(info2->GetTextColor(), account::kSuccessTipColor);
        duitest::Pump(400);
        duitest::Screenshot(L"reset_password_code_sent");
        // An answer the window has no text for is not passed over: the generic box with the code.
        bool named = false;
        WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
            named = Text(*box.GetPaintManagerUI(), L"l_Info") == account::UnlistedAnswerText(99);
            Click(*box.GetPaintManagerUI(), L"btn_OK");
        });
        VirtualCloud::Control("fail code/check 99");
        Type(pm, L"edit_checkcode", L"000000");
        ClickAndWait(pm, L"btn_next");
        EXPECT_TRUE(named);
        ClickAndWait(pm, L"btn_next");
        EXPECT_EQ(Text(pm, L"l_info2"), L"校验码错误，请重新输入");
        EXPECT_NE(info2->GetTextColor(), account::kSuccessTipColor);
        Type(pm, L"edit_checkcode", W(VirtualCloud::LastCode(mobile, "reset")));
        ClickAndWait(pm, L"btn_next");
        EXPECT_TRUE(duitest::Find(pm, L"btn_config")->IsVisible());
        EXPECT_FALSE(duitest::Find(pm, L"btn_next")->IsVisible());
        EXPECT_TRUE(Edit(pm, L"edit_inputPwd")->IsPasswordMode());
        EXPECT_TRUE(Edit(pm, L"edit_configPwd")->IsPasswordMode());
        Type(pm, L"edit_inputPwd", L"newpass5");
        Type(pm, L"edit_configPwd", L"newpass6");
        ClickAndWait(pm, L"btn_config");
        EXPECT_EQ(Text(pm, L"l_info2"), L"输入密码与确认密码不一致");
        Type(pm, L"edit_configPwd", L"newpass5");
        duitest::Pump(400);
        duitest::Screenshot(L"reset_password_new");
        WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
            EXPECT_EQ(Text(*box.GetPaintManagerUI(), L"l_Info"), L"恭喜您，密码重置成功");
            duitest::Pump(400);
            duitest::Screenshot(L"reset_password_done");
            Click(*box.GetPaintManagerUI(), L"btn_OK");
            done = true;
        });
        Click(pm, L"btn_config");
    });
    Click(Login(), L"btn_fogetPWD");
    EXPECT_TRUE(done);
    uint32_t count = 0;
    EXPECT_EQ(eCloud_Login(mobile.c_str(), reinterpret_cast<const char*>(g_mCode), "newpass5", "", &count),
              0u);
}

TEST_F(AccountWindows, SignUpOfAKnownNumberIsRefusedWithoutACountdown) {
    tokens_.Add(kSecondGen);
    const std::string mobile = "13900000505";
    RegisterAccount(mobile, "secret1");
    Open();
    bool checked = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& window) {
        DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
        Type(pm, L"edit_account", W(mobile));
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return !Text(pm, L"l_info1").empty(); }, 15000);
        EXPECT_EQ(Text(pm, L"l_info1"), L"手机号已被注册");
        EXPECT_TRUE(duitest::Find(pm, L"btn_send_checkcode")->IsEnabled());
        EXPECT_EQ(Text(pm, L"btn_send_checkcode"), L"发送校验码");
        duitest::Pump(400);
        duitest::Screenshot(L"register_refused");
        VirtualCloud::Control("offline");
        Type(pm, L"edit_account", L"13900000598");
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return !Text(pm, L"l_info2").empty(); }, 15000);
        EXPECT_EQ(Text(pm, L"l_info2"), L"请检查网络，校验码发送失败");
        EXPECT_TRUE(duitest::Find(pm, L"btn_send_checkcode")->IsEnabled());
        VirtualCloud::Control("online");
        Click(pm, L"btn_close");
        checked = true;
    });
    Click(Login(), L"btn_fastReg");
    EXPECT_TRUE(checked);
}

// The sign-up closed during its countdown and opened again: the cloud refuses a second code while
// the first one's resend wait runs, which is no fault of the account. No tip, the countdown runs,
// and the first code still leads on.
TEST_F(AccountWindows, SignUpReopenedDuringTheResendWaitCountsDownWithoutATip) {
    tokens_.Add(kSecondGen);
    const std::string mobile = "13900000151";
    Open();
    bool sent = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& window) {
        DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
        Type(pm, L"edit_account", W(mobile));
        Click(pm, L"btn_send_checkcode");
        sent = PumpMessagesUntil([&] { return Text(pm, L"l_info2") == L"校验码已发送"; }, 15000);
        Click(pm, L"btn_close");
    });
    Click(Login(), L"btn_fastReg");
    ASSERT_TRUE(sent);

    bool secondStep = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& window) {
        DuiLib::CPaintManagerUI& pm = *window.GetPaintManagerUI();
        Type(pm, L"edit_account", W(mobile));
        // The test cloud's resend wait is short: its refusal is asked for, as it comes within one.
        VirtualCloud::Control("fail code/send 19");
        Click(pm, L"btn_send_checkcode");
        DuiLib::CControlUI* send = duitest::Find(pm, L"btn_send_checkcode");
        const auto answered = [&] {
            return send->IsEnabled() || Text(pm, L"btn_send_checkcode").find(L"秒") != std::wstring::npos ||
                   !Text(pm, L"l_info1").empty() || !Text(pm, L"l_info2").empty();
        };
        EXPECT_TRUE(PumpMessagesUntil(answered, 15000));
        duitest::Pump(300);
        EXPECT_EQ(Text(pm, L"l_info1"), L"");
        EXPECT_EQ(Text(pm, L"l_info2"), L"");
        EXPECT_FALSE(send->IsEnabled());
        EXPECT_NE(Text(pm, L"btn_send_checkcode").find(L"秒"), std::wstring::npos);
        duitest::Screenshot(L"register_resend_wait");
        WhenShown(L"PopupMsg_UIRegisterStep2", [&](BasicWindow& second) {
            secondStep = true;
            Click(*second.GetPaintManagerUI(), L"btn_close");
        });
        Type(pm, L"edit_checkcode", W(VirtualCloud::LastCode(mobile, "register")));
        Click(pm, L"btn_next");
        PumpMessagesUntil([&] { return secondStep; }, 15000);
    });
    Click(Login(), L"btn_fastReg");
    EXPECT_TRUE(secondStep) << "the first code no longer led on";
}

// A cloud answer the sign-up has no text for is named in the box with its own number, and the
// window stays where it was; a registration the cloud refuses likewise.
TEST_F(AccountWindows, SignUpNamesTheCloudsUnlistedAnswersInItsBox) {
    tokens_.Add(kSecondGen);
    const std::string mobile = "13900000606";
    Open();
    std::vector<std::wstring> boxes;
    auto answerBox = [&] {
        WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& box) {
            boxes.push_back(Text(*box.GetPaintManagerUI(), L"l_Info"));
            Click(*box.GetPaintManagerUI(), L"btn_OK");
        });
    };
    bool done = false;
    WhenShown(L"PopupMsg_UIFastRegister", [&](BasicWindow& first) {
        DuiLib::CPaintManagerUI& pm = *first.GetPaintManagerUI();
        Type(pm, L"edit_account", W(mobile));
        Click(pm, L"btn_send_checkcode");
        PumpMessagesUntil([&] { return Text(pm, L"l_info2") == L"校验码已发送"; }, 15000);
        Type(pm, L"edit_checkcode", W(VirtualCloud::LastCode(mobile, "register")));
        answerBox();
        VirtualCloud::Control("fail code/check 99");
        Click(pm, L"btn_next");
        PumpMessagesUntil([&] { return boxes.size() == 1; }, 15000);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], L"出错啦，请再尝试一次。\r\n错误代码：0x00000063。");
        EXPECT_TRUE(::IsWindowVisible(first.GetHWND()));

        WhenShown(L"PopupMsg_UIRegisterStep2", [&](BasicWindow& second) {
            DuiLib::CPaintManagerUI& pm2 = *second.GetPaintManagerUI();
            Type(pm2, L"edit_account", L"secret77");
            Type(pm2, L"edit_pwd", L"secret77");
            answerBox();
            VirtualCloud::Control("fail account/register-mobile 99");
            Click(pm2, L"btn_reg");
            PumpMessagesUntil([&] { return boxes.size() == 2; }, 15000);
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], L"出错啦，请再尝试一次。\r\n错误代码：0x00000063。");
            EXPECT_TRUE(::IsWindowVisible(second.GetHWND()));
            Click(pm2, L"btn_close");
            done = true;
        });
        Click(pm, L"btn_next");
        PumpMessagesUntil([&] { return done; }, 15000);
    });
    Click(Login(), L"btn_fastReg");
    EXPECT_TRUE(done);
    EXPECT_NE(eCloud_checkAccountExist(mobile.c_str()), 0u) << "the refused registration made no account";
}

// The binding's two windows name every cloud answer they have no text for in the box, with its
// number; one that reads as one of their own results carries the top bit, and none is read as done.
TEST_F(AccountWindows, BindingWindowsNameTheCloudsUnlistedAnswersInTheirBox) {
    nqx::vtoken::test::AttachedToken& token = tokens_.Add(kSecondGen, {}, u"1.02.003", "NQ16000000000808");
    const std::string mobile = "13900000808";
    RegisterAccount(mobile, "secret1");
    CNQLClientDlg& dlg = Open();
    struct Case {
        const char* failure;  // the cloud's operation and the answer it gives once
        bool step2;
        const wchar_t* shown;
    } const cases[] = {
        {"account/login 99", false, L"0x00000063"},
        {"account/login 8", false, L"0x80000008"},     // the login's own "wrong password"
        {"account/login 17", false, L"0x80000011"},    // its own "wrong picture code"
        {"token/bind-token 99", true, L"0x00000063"},  // the fetch of the bind token
        {"token/bind-token 255", true, L"0x800000FF"},
        {"token/bind 99", true, L"0x00000063"},  // the binding itself, the cloud still unbound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.step2 && dlg.m_pages.CurrentPage() != kPageBindStep2) {
            LogIn(W(mobile), L"secret1");
            PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageBindStep2; }, 5000);
            ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindStep2);
        }
        std::wstring box;
        WhenShown(L"PopupMsg_UIMsgbox", [&](BasicWindow& shown) {
            box = Text(*shown.GetPaintManagerUI(), L"l_Info");
            Click(*shown.GetPaintManagerUI(), L"btn_OK");
        });
        VirtualCloud::Control(std::string("fail ") + c.failure);
        if (c.step2) {
            Type(Step2(), L"edit_TelCode", W(VirtualCloud::LastCode(mobile, "bind")));
            ClickAndWait(Step2(), L"btn_Next");
        } else {
            LogIn(W(mobile), L"secret1");
        }
        PumpMessagesUntil([&] { return !box.empty(); }, 15000);
        EXPECT_EQ(box, std::wstring(L"出错啦，请再尝试一次。\r\n错误代码：") + c.shown + L"。");
        EXPECT_EQ(dlg.m_pages.CurrentPage(), c.step2 ? kPageBindStep2 : kPageBindLogin);
    }
    EXPECT_FALSE(token.book->Flags().userKey) << "no refused binding reached the token";
    EXPECT_FALSE(DeviceContext::Instance().Flags().hasUserKey);
}

// A binding the token does not hold is no binding: whatever the cloud said, the operation names a
// failure instead of leading on to the page that says the binding worked.
TEST_F(AccountWindows, BindingSaysDoneOnlyOnceTheTokenHoldsTheKey) {
    nqx::vtoken::test::AttachedToken& token = tokens_.Add(kSecondGen, {}, u"1.02.003", "NQ16000000000909");
    const std::string mobile = "13900000909";
    RegisterAccount(mobile, "secret1");
    CNQLClientDlg& dlg = Open();
    LogIn(W(mobile), L"secret1");
    PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageBindStep2; }, 5000);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindStep2);
    const std::wstring code = W(VirtualCloud::LastCode(mobile, "bind"));
    Type(Step2(), L"edit_TelCode", code);
    ClickAndWait(Step2(), L"btn_Next");
    PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageSetPin; }, 5000);
    ASSERT_TRUE(token.book->Flags().userKey);

    // The cloud keeps the binding; the token has lost its key, the client still thinks it has one.
    nqx::vtoken::book::InitialFlags flags = token.book->Flags();
    flags.userKey = false;
    token.book->SetFlags(flags);
    struct Case {
        const char* failure;
        int result;
    } const cases[] = {
        {"token/user-key 99", 99},                              // the key is not issued
        {"token/user-key 250", static_cast<int>(0x800000FAu)},  // nor read as the binding's own result
    };
    for (const Case& c : cases) {
        VirtualCloud::Control(std::string("fail ") + c.failure);
        int result = 0;
        dlg.BindDevice(code, L"", nullptr, nullptr, 0, &result);
        EXPECT_EQ(result, c.result) << c.failure;
        EXPECT_FALSE(token.book->Flags().userKey) << c.failure;
    }
    // With the key issued it is written, and only then is the binding done.
    int result = 0;
    dlg.BindDevice(code, L"", nullptr, nullptr, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(token.book->Flags().userKey);
}

// An unlisted answer that happens to be one of the operation's own results is never taken for it:
// a cloud that answers 100 to a sign-up's code has not accepted it.
TEST_F(AccountWindows, CodeChecksNeverTakeACloudAnswerForTheirOwnResult) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    struct Case {
        bool signUp;
        uint32_t answer;
        int result;
    } const cases[] = {
        {true, 99, 99},
        {true, 100, static_cast<int>(0x80000064u)},
        {true, 111, static_cast<int>(0x8000006Fu)},
        {true, 112, 112},
        {false, 50, static_cast<int>(0x80000032u)},
        {false, 61, static_cast<int>(0x8000003Du)},
        {false, 99, 99},
    };
    for (const Case& c : cases) {
        VirtualCloud::Control("fail code/check " + std::to_string(c.answer));
        int result = 0;
        if (c.signUp)
            dlg.CheckRegisterCaptcha(L"13900000707", L"123456", &result);
        else
            dlg.CheckResetCaptcha(L"13900000707", L"123456", &result);
        EXPECT_EQ(result, c.result) << (c.signUp ? "sign-up " : "reset ") << c.answer;
        EXPECT_TRUE(dlg.m_account.CheckedAccount().empty()) << c.answer;
    }
}

// The factory reset through the account, confirmed on the token: once it is over, no piece of
// the account password (as typed, and as the cloud request carried it) or of the check code is
// left in the process's memory: the code neither as the page holds it (UTF-16) nor as the request
// carried it (ANSI, in the JSON body). The roads that fail are in secret_scan_test.cpp.
TEST_F(AccountWindows, FactoryResetLeavesNeitherTheAccountPasswordNorTheCodeInMemory) {
    static constexpr char kAccountPassword[] = "Zt5&Mv1#Pk8@Qd3";
    static constexpr wchar_t kAccountPasswordW[] = L"Zt5&Mv1#Pk8@Qd3";
    nqx::vtoken::test::AttachedToken& token =
        tokens_.Add(kSecondGen, {true, true, true}, u"1.02.003", "NQ16000000000731");
    const std::string mobile = "13900000731";
    RegisterAccount(mobile, kAccountPassword);
    CNQLClientDlg& dlg = Open();
    uint32_t count = 0;
    ASSERT_EQ(eCloud_bindDevice(g_hDevice, "NQ16000000000731", mobile.c_str(),
                                SendCheckCode(mobile, "bind").c_str(), kAccountPassword,
                                reinterpret_cast<const char*>(g_mCode), "", &count),
              0u);
    token.book->SetPowerOnPassword("24681357");
    token.book->Lock();
    dlg.m_detection.DetectDevice();
    dlg.m_presence.UpdateConnectionText();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageResetDevice);
    auto* page = dynamic_cast<UIResetDevice*>(dlg.m_hosts.ResetDeviceHost()->Hosted());
    ASSERT_NE(page, nullptr);
    DuiLib::CPaintManagerUI& pm = *page->GetPaintManagerUI();
    duitest::Layout(pm);
    page->edit_account->SetText(W(mobile).c_str());
    ASSERT_TRUE(duitest::Click(pm, page->btn_checkCode));
    ASSERT_TRUE(PumpMessagesUntil([&] { return Text(pm, L"l_checkCode") == L"已发送校验码"; }, 15000));

    nqx::test::SecretScan scan;
    {
        std::string code = VirtualCloud::LastCode(mobile, "unlock");
        ASSERT_EQ(code.size(), 6u);
        scan.Add("code", code);
        // Digits that stand elsewhere before the code is typed prove nothing; the test's own copy
        // waits masked meanwhile, or it would be dropped as one of them.
        constexpr char kMask = 0x5A;
        char masked[6] = {};
        for (size_t i = 0; i < code.size(); ++i) masked[i] = static_cast<char>(code[i] ^ kMask);
        ::SecureZeroMemory(code.data(), code.size());
        scan.DropRunsPresent();
        scan.Add("password", kAccountPassword);
        wchar_t typed[8] = {};
        for (size_t i = 0; i < std::size(masked); ++i) typed[i] = static_cast<wchar_t>(masked[i] ^ kMask);
        page->edit_checkCode->SetText(typed);
        ::SecureZeroMemory(typed, sizeof typed);
        ::SecureZeroMemory(masked, sizeof masked);
    }
    page->edit_pwd->SetText(kAccountPasswordW);
    token.token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
    bool done = false;
    WhenShown(L"PopupMsg_ResetDeviceSuccessWnd", [&](BasicWindow& success) {
        done = true;
        Click(*success.GetPaintManagerUI(), L"btn_setpassword");
    });
    ASSERT_TRUE(duitest::Click(pm, page->btn_Next));
    ASSERT_TRUE(PumpMessagesUntil([&] { return done && !page->Busy(); }, 30000)) << "the reset did not end";
    duitest::Pump(300);
    EXPECT_EQ(token.book->StateText().find("locked"), std::string::npos) << token.book->StateText();

    const std::vector<std::string> found = scan.Found();
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
