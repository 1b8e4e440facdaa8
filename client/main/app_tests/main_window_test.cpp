// The main window in the test process against virtual tokens: start-up pages, presence texts,
// token arrival and removal, tab commands, the tray, and a clean shutdown.
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "client_globals.h"
#include "drawn_text.h"
#include "job_record.h"
#include "main_dlg.h"
#include "maker_pages.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "program_start.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "title_bar_clicks.h"
#include "testsupport/virtual_tokens.h"
#include "hosted_window.h"

namespace {

using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

void LoadSettings() {
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
}

std::wstring TextOf(HWND window) {
    wchar_t text[128] = {};
    ::GetWindowTextW(window, text, 128);
    return text;
}

bool Visible(CWnd& dlg, UINT id) {
    HWND control = ::GetDlgItem(dlg.m_hWnd, static_cast<int>(id));
    return control && ::IsWindowVisible(control);
}

bool TabEnabled(CNQLClientDlg& dlg, int tab) {
    return dlg.m_pages.TitleBar().IsEnabled(MainPages::TabButton(tab));
}

// The notification of a token's interface (or another device's) arriving or leaving.
void Notify(CNQLClientDlg& dlg, UINT event, const wchar_t* name) {
    DeviceInterfaceNotice notice = CdromInterfaceNotice(name);
    dlg.SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice));
}

void HidePageAndShow(CNQLClientDlg& dlg, int page) {
    dlg.m_pages.SwitchTo(page);
}

// Ends with Cancel every dialog box this thread shows but the main window, until it goes.
class CancelDialogs {
public:
    explicit CancelDialogs(HWND keep) : keep_(keep), thread_(::GetCurrentThreadId()) {
        worker_ = std::thread([this] {
            while (!stop_) {
                ::EnumThreadWindows(thread_, &Cancel, reinterpret_cast<LPARAM>(this));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~CancelDialogs() {
        stop_ = true;
        worker_.join();
    }
    int cancelled() const { return cancelled_; }

private:
    static BOOL CALLBACK Cancel(HWND window, LPARAM self) {
        auto* me = reinterpret_cast<CancelDialogs*>(self);
        wchar_t cls[16] = {};
        ::GetClassNameW(window, cls, 16);
        if (window != me->keep_ && ::IsWindowVisible(window) && std::wstring(cls) == L"#32770" &&
            ::IsWindowEnabled(window)) {
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            ++me->cancelled_;
        }
        return TRUE;
    }
    HWND keep_;
    DWORD thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cancelled_{0};
    std::thread worker_;
};

constexpr wchar_t kTokenInterface[] = L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#1";

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { LoadSettings(); }
    void TearDown() override {
        if (dlg_) Close();
        ::SetEnvironmentVariableA("NQX_VIRTUAL_TOKEN", nullptr);
        _putenv_s("NQX_VIRTUAL_TOKEN", "");
    }
    CNQLClientDlg& Open() {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesUntil([] { return false; }, 300);
        return *dlg_;
    }
    // Destroys the window; answers whether the worker threads ended with it.
    bool Close() {
        JobQueueThread* threads[] = {g_pClientThread, g_pCommandThread, g_pOtherThread};
        dlg_->DestroyWindow();
        bool ended = true;
        for (JobQueueThread* thread : threads) ended = ended && thread && !thread->IsRunning();
        dlg_.reset();
        return ended;
    }
    std::wstring Presence() { return dlg_->m_pages.PresenceText(); }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

TEST_F(MainWindow, WithoutTokenShowsTheDisconnectedPageWithTabsDisabled) {
    CNQLClientDlg& dlg = Open();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
    EXPECT_EQ(Presence(), L"未检测到Norqal");
    EXPECT_TRUE(Visible(dlg, IDC_STATE_NO_TOKEN));
    EXPECT_TRUE(Visible(dlg, IDC_BTN_HOMEPAGE));
    for (int tab = 0; tab < kTabCount; ++tab) EXPECT_FALSE(TabEnabled(dlg, tab));
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(TextOf(dlg.m_hWnd), L"Norqix");
    nqx::test::SaveScreenshot(L"main_window_no_token");

    // Enter does nothing; the shutdown ends the workers and leaves no job record.
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(Close());
    EXPECT_EQ(g_JobQueue.GetCount(), 0);
    EXPECT_EQ(g_pCommandThread, nullptr);
}

// The windows this thread activates, and whether each was visible then (a CBT hook on this
// thread for the watch's lifetime).
class ActivationWatch {
public:
    ActivationWatch() {
        seen_.clear();
        hook_ = ::SetWindowsHookExW(WH_CBT, &Hook, nullptr, ::GetCurrentThreadId());
    }
    ~ActivationWatch() {
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    ActivationWatch(const ActivationWatch&) = delete;
    ActivationWatch& operator=(const ActivationWatch&) = delete;
    bool installed() const { return hook_ != nullptr; }
    // How often the window was activated while hidden and while visible.
    std::pair<int, int> Of(HWND window) const {
        std::pair<int, int> counts{0, 0};
        for (const auto& [w, visible] : seen_)
            if (w == window) ++(visible ? counts.second : counts.first);
        return counts;
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_ACTIVATE) {
            const auto window = reinterpret_cast<HWND>(wParam);
            seen_.emplace_back(window, ::IsWindowVisible(window) != FALSE);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline std::vector<std::pair<HWND, bool>> seen_;
    HHOOK hook_ = nullptr;
};

// The window is not activated while it is hidden (such an activation costs its show a round of
// the input method's set-up); it takes the activation as it shows, and then the focus the dialog
// manager would have given at creation.
TEST_F(MainWindow, ActivatedAsItShowsWithTheDialogManagersFocus) {
    ActivationWatch watch;
    ASSERT_TRUE(watch.installed());
    dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    ASSERT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
    const HWND window = dlg_->m_hWnd;
    const auto [hidden, visible] = watch.Of(window);
    EXPECT_EQ(hidden, 0);
    EXPECT_GE(visible, 1);
    EXPECT_EQ(::GetActiveWindow(), window);
    // As the dialog manager gives it at creation: the first control the Tab key reaches; with
    // none, its first control.
    const HWND focus = ::GetFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(::IsChild(window, focus));
    EXPECT_TRUE(::IsWindowVisible(focus));
    if (const HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE)) {
        EXPECT_EQ(focus, first);
    }
}

// What the first paint does not need waits for it and comes once: the program's own work (the
// connection file) and the window's icons; the title, by which other programs find the window, is
// there before it shows.
TEST_F(MainWindow, ProgramsWorkComesOnceAfterTheFirstPaint) {
    int runs = 0;
    dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    dlg_->m_afterFirstPaint = [&runs] { ++runs; };
    ASSERT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
    ASSERT_NE(dlg_->m_frame.Icon(), nullptr);
    EXPECT_EQ(TextOf(dlg_->m_hWnd), L"Norqix");
    EXPECT_EQ(runs, 0);

    PumpMessagesUntil([&runs] { return runs > 0; }, 3000);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(reinterpret_cast<HICON>(dlg_->SendMessage(WM_GETICON, ICON_BIG, 0)), dlg_->m_frame.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(dlg_->SendMessage(WM_GETICON, ICON_SMALL, 0)), dlg_->m_frame.Icon());
    dlg_->SendMessage(HostWindows::kBuildAfterShowMessage);
    EXPECT_EQ(runs, 1);
}

TEST_F(MainWindow, FirstGenerationTokenOpensOnTheHomePageAndTabsSwitchPages) {
    // Bound to an account: an unbound one is asked to bind before the backup page.
    nqx::vtoken::book::InitialFlags bound;
    bound.userKey = true;
    tokens_.Add(kFirstGen, bound);
    CNQLClientDlg& dlg = Open();
    EXPECT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_FALSE(g_bNewGenDevice);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_EQ(Presence(), L"Norqal已连接");
    EXPECT_STREQ(g_deviceInfo.szSerial, L"NQ16000000000001");
    EXPECT_TRUE(g_deviceInfo.dwFlags & DEVICEINFO_SERIAL_VALID);
    // Four tabs from x 200 in steps of 126; the quick-login tab is hidden.
    for (int i = 0; i < 4; ++i) {
        const CRect rect = dlg.m_pages.TitleBar().Rect(MainPages::TabButton(i));
        EXPECT_EQ(rect.left, g_clientSetting.pageOriginX + 200 + 126 * i);
        EXPECT_EQ(rect.top, g_clientSetting.pageOriginY + 55);
        EXPECT_TRUE(TabEnabled(dlg, i));
    }
    EXPECT_FALSE(dlg.m_pages.TitleBar().IsVisible(MainPages::TabButton(4)));
    PumpMessagesUntil([] { return false; }, 300);
    nqx::test::SaveScreenshot(L"main_window_home_first_generation");

    struct Step {
        UINT command;
        int page;
    } steps[] = {{IDC_TAB_DATA, kPageData},
                 {IDC_TAB_FIRMWARE, kPageFirmware},
                 {IDC_TAB_BACKUP, kPageBackup},
                 {IDC_TAB_HOME, kPageHome}};
    for (const Step& step : steps) {
        dlg.SendMessage(WM_COMMAND, step.command, 0);
        EXPECT_EQ(dlg.m_pages.CurrentPage(), step.page) << step.command;
    }
    // The firmware page queued the firmware-list job; its reply took the record back.
    EXPECT_TRUE(PumpMessagesUntil([] { return g_JobQueue.GetCount() == 0; }));
    EXPECT_TRUE(Close());
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
}

TEST_F(MainWindow, SecondGenerationTokenShowsItsOverviewUntilTheBindingWindowIsThere) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    EXPECT_TRUE(g_bNewGenDevice);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    EXPECT_EQ(Presence(), L"Norqal已连接");
    ASSERT_NE(dlg.m_hosts.BindHost(), nullptr);
    EXPECT_EQ(dlg.m_hosts.BindHost()->Hosted(), nullptr);
    // The token's own data, read from it.
    EXPECT_TRUE(dlg.m_pages.NewGenPicture().IsWindowVisible());
    EXPECT_TRUE(dlg.m_pages.OverviewValue(4).IsWindowVisible());
    EXPECT_EQ(TextOf(dlg.m_pages.OverviewValue(4).m_hWnd), L"1.02.003");
    wchar_t items[32];
    std::swprintf(items, 32, L"%d/%d", static_cast<int>(g_deviceInfo.nBookCount),
                  static_cast<int>(g_deviceInfo.nBookCapacity));
    EXPECT_EQ(TextOf(dlg.m_pages.OverviewCounter(0).m_hWnd), items);
    EXPECT_EQ(TextOf(dlg.m_pages.NewGenValue(2).m_hWnd), L"[请在Norqal上查看]");
    EXPECT_TRUE(Visible(dlg, IDC_BTN_SHOW_BACKUP_KEY));
    EXPECT_FALSE(Visible(dlg, IDC_STATE_NO_TOKEN));
    PumpMessagesUntil([] { return false; }, 300);
    nqx::test::SaveScreenshot(L"main_window_home");

    // Taking the token away hides the overview again.
    HidePageAndShow(dlg, kPageNoToken);
    EXPECT_FALSE(dlg.m_pages.NewGenPicture().IsWindowVisible());
    EXPECT_FALSE(dlg.m_pages.OverviewValue(4).IsWindowVisible());
}

class CountingWindow : public HostedWindow {
public:
    explicit CountingWindow(int* resets) : resets_(resets) {}
    LPCTSTR GetWindowClassName() const override { return L"CountingWindow"; }
    DuiLib::CDuiString GetSkinFolder() override { return L"res\\AppSkin"; }
    DuiLib::CDuiString GetSkinFile() override {
        return L"<Window><VerticalLayout bkcolor=\"#FFF0F0F0\"><Label "
               L"name=\"Text_AccountTips\"/></VerticalLayout></Window>";
    }
    void ResetInput() override { ++*resets_; }

private:
    int* resets_;
};

TEST_F(MainWindow, BindingPageShowsTheHostedWindowPlacedAtThePagePosition) {
    tokens_.Add(kSecondGen);
    int resets = 0;
    dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    dlg_->m_hosts.Makers().bind = [&resets] { return std::make_unique<CountingWindow>(&resets); };
    ASSERT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
    CNQLClientDlg& dlg = *dlg_;
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    ASSERT_NE(dlg.m_hosts.BindHost()->Hosted(), nullptr);
    EXPECT_EQ(dlg.m_hosts.BindHost()->Hosted()->m_pCallBack, static_cast<RegCallBack*>(&dlg));
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(dlg.m_hosts.BindHost()->IsWindowVisible());
    EXPECT_FALSE(dlg.m_pages.NewGenPicture().IsWindowVisible());
    CRect rect;
    dlg.m_hosts.BindHost()->GetWindowRect(&rect);
    dlg.ScreenToClient(&rect);
    EXPECT_EQ(rect.left, g_clientSetting.pageOriginX);
    EXPECT_EQ(rect.top, g_clientSetting.pageOriginY + 140);

    // The window's own way back to the login page carries the account tip.
    RegCallBack& callBack = dlg;
    callBack.ShowFeedbackPage();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageFeedback);
    EXPECT_FALSE(dlg.m_hosts.BindHost()->IsWindowVisible());
    callBack.ShowBindLoginPage(L"请输入账号");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageBindLogin);
    EXPECT_EQ(resets, 2);
    auto* tips = dlg.m_hosts.BindHost()->Hosted()->GetPaintManagerUI()->FindControl(L"Text_AccountTips");
    ASSERT_NE(tips, nullptr);
    EXPECT_STREQ(tips->GetText().GetData(), L"请输入账号");
}

TEST_F(MainWindow, CallBackConversionsAndChecks) {
    CNQLClientDlg& dlg = Open();
    RegCallBack& callBack = dlg;
    struct Ascii {
        std::wstring text;
        bool ascii;
    } ascii[] = {{L"", true}, {L"abc~\x7F", true}, {L"ab\x80", false}, {L"密码", false}};
    for (const Ascii& c : ascii) EXPECT_EQ(callBack.IsAsciiString(c.text), c.ascii) << c.text.size();

    // Back to exactly the characters converted; in code page 936 two bytes per Chinese character.
    EXPECT_EQ(callBack.AnsiToWide(callBack.WideToAnsi(L"pin a")), L"pin a");
    EXPECT_EQ(callBack.AnsiToWide(""), L"");
    if (::GetACP() == 936) {
        EXPECT_EQ(callBack.WideToAnsi(L"开机a").size(), 5u);
        EXPECT_EQ(callBack.AnsiToWide(callBack.WideToAnsi(L"开机a")), L"开机a");
    }

    // Length and fixed-PIN checks come before any token call.
    struct Pin {
        std::wstring password;
        int result;
    } pins[] = {
        {L"123", PIN_BAD_LENGTH}, {L"12345678901234567", PIN_BAD_LENGTH}, {L"417294", PIN_EQUALS_FIXED}};
    for (const Pin& c : pins) {
        int result = -7;
        bool flag = true;
        callBack.SetPowerOnPin(c.password, &flag, &result);
        EXPECT_EQ(result, c.result) << c.password.size();
        EXPECT_FALSE(flag);
    }
    int verify = -7;
    callBack.VerifyPowerOnPin(L"123", &verify);
    EXPECT_EQ(verify, PIN_BAD_LENGTH);

    // Without a cloud the account operations report the lost connection; none claims success.
    int result = 0;
    callBack.LoginForBind(L"13800000000", L"secret1", L"", nullptr, nullptr, false, &result);
    EXPECT_EQ(result, 6);
    result = 0;
    callBack.SendAccountCaptcha(L"a@b.cn", "register", &result);
    EXPECT_EQ(result, 158);
    EXPECT_FALSE(callBack.RefreshBToken());
    EXPECT_FALSE(callBack.SubmitUserFeedback(L"https://a.cn", L"a"));

    // The empty slots change nothing.
    const int page = dlg.m_pages.CurrentPage();
    callBack.Reserved20(L"x");
    callBack.Reserved30();
    callBack.Reserved36(L"x", L"y");
    callBack.Reserved37();
    callBack.Reserved38();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), page);
}

TEST_F(MainWindow, PinLengthHintWithinTheTokensLimitsShowsNothing) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    RegCallBack& callBack = dlg;
    ASSERT_GT(g_deviceInfo.nPinMaxLength, 0u);
    bool within = false;
    callBack.ShowPinLengthHint(std::string(g_deviceInfo.nPinMinLength, '1'), &within);
    EXPECT_TRUE(within);
    callBack.ShowPinLengthHint(std::string(g_deviceInfo.nPinMaxLength, '1'), &within);
    EXPECT_TRUE(within);
}

TEST_F(MainWindow, EachTokenStateHasItsPageAndPresenceText) {
    using nqx::vtoken::book::InitialFlags;
    struct Case {
        const char16_t* model;
        InitialFlags flags;
        const char16_t* firmware;
        int page;
        UINT picture;
        const wchar_t* presence;
    } cases[] = {
        {kFirstGen,
         {false, false, true},
         u"1.02.003",
         kPageNotActivated,
         IDC_STATE_NOT_ACTIVATED,
         L"设备未激活"},
        {kFirstGen, {true, false, false}, u"1.02.003", kPageClockLost, IDC_STATE_CLOCK_LOST, L"设备时间丢失"},
        {kFirstGen, {}, u"0.98.100", kPageFirmwareTooOld, IDC_STATE_FIRMWARE_TOO_OLD, L"设备版本过低"},
        {kSecondGen, {false, false, true}, u"1.02.003", kPageActivation, 0, L"Norqal已连接"},
        {kSecondGen, {}, u"1.02.003", kPageBindLogin, 0, L"Norqal已连接"},
    };
    for (const Case& c : cases) {
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        tokens.Add(c.model, c.flags, c.firmware);
        CNQLClientDlg& dlg = Open();
        EXPECT_EQ(dlg.m_pages.CurrentPage(), c.page) << c.page;
        EXPECT_EQ(Presence(), c.presence) << c.page;
        if (c.picture) {
            EXPECT_TRUE(Visible(dlg, c.picture)) << c.page;
        }
        EXPECT_FALSE(Visible(dlg, IDC_STATE_NO_TOKEN)) << c.page;
        for (int tab = 0; tab < kTabCount; ++tab) EXPECT_FALSE(TabEnabled(dlg, tab)) << c.page;
        if (c.page == kPageNotActivated) nqx::test::SaveScreenshot(L"main_window_not_activated");
        EXPECT_TRUE(Close());
    }
}

// The posted messages of one kind this thread has taken from its queue, for the watch's lifetime.
class PostedMessageWatch {
public:
    explicit PostedMessageWatch(UINT message) {
        message_ = message;
        taken_ = 0;
        hook_ = ::SetWindowsHookExW(WH_GETMESSAGE, &Hook, nullptr, ::GetCurrentThreadId());
    }
    ~PostedMessageWatch() {
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    PostedMessageWatch(const PostedMessageWatch&) = delete;
    PostedMessageWatch& operator=(const PostedMessageWatch&) = delete;
    bool installed() const { return hook_ != nullptr; }
    int taken() const { return taken_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM removed, LPARAM lParam) {
        if (code == HC_ACTION && removed == PM_REMOVE &&
            reinterpret_cast<const MSG*>(lParam)->message == message_)
            ++taken_;
        return ::CallNextHookEx(nullptr, code, removed, lParam);
    }
    static inline UINT message_ = 0;
    static inline int taken_ = 0;
    HHOOK hook_ = nullptr;
};

// A band label's text as the screen shows it, drawn as the label draws it.
nqx::test::Ink DrawnAs(CStaticEx& label, const std::wstring& text) {
    return nqx::test::InkOfText(label.m_hWnd, text.c_str(), static_cast<HFONT>(label.m_font.m_hObject),
                                label.m_crText, DT_SINGLELINE | DT_TOP | DT_LEFT);
}

// After an unlock the token is read again: firmware too old for the state display keeps its state
// page, whose version label then names the token's firmware; newer firmware gets its state page.
// The client's version check (first run a second after the start) writes that label too: its
// "checking" text, then its outcome. The check lands first here, and the label is read after the
// unlock, on the screen as well as in the control.
TEST_F(MainWindow, UnlockOfOldFirmwareShowsItsVersionOnTheStatePage) {
    struct Case {
        const char16_t* firmware;
        int page;
        bool labelNamesFirmware;
    } cases[] = {{u"0.98.100", kPageFirmwareTooOld, true}, {u"1.02.003", kPageHome, false}};
    for (const Case& c : cases) {
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        tokens.Add(kFirstGen, {true, true, true}, c.firmware);
        PostedMessageWatch checks(WM_JOB_VERSION_CHECK);
        ASSERT_TRUE(checks.installed());
        CNQLClientDlg& dlg = Open();
        CStaticEx& label = dlg.m_pages.VersionText();
        const std::wstring firmware(c.firmware, c.firmware + std::char_traits<char16_t>::length(c.firmware));
        ASSERT_EQ(std::wstring(g_deviceInfo.szFirmware), firmware);
        // The check's reply comes after everything it wrote (and the cloud's state it told).
        ASSERT_TRUE(PumpMessagesUntil([&] { return checks.taken() > 0; }, 30000))
            << "the version check never ended";
        const std::wstring checked = TextOf(label.m_hWnd);
        ASSERT_NE(checked, firmware);
        {
            // The unlock command's dialogs are left with Cancel; the token is read again all the same.
            CancelDialogs cancel(dlg.m_hWnd);
            dlg.SendMessage(WM_COMMAND, IDC_BTN_UNLOCK);
            EXPECT_TRUE(PumpMessagesUntil([&] { return !dlg.m_deviceOps.UnlockRunning(); }, 15000));
            EXPECT_GT(cancel.cancelled(), 0);
        }
        // What the unlock queued on the cloud (the firmware list) has its say too.
        PumpMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(dlg.m_pages.CurrentPage(), c.page) << dlg.m_pages.CurrentPage();
        EXPECT_EQ(TextOf(label.m_hWnd) == firmware, c.labelNamesFirmware) << TextOf(label.m_hWnd);
        EXPECT_EQ(checks.taken(), 1) << "a second version check ran";
        if (c.labelNamesFirmware) {
            ASSERT_TRUE(label.IsWindowVisible());
            const nqx::test::Ink shown = nqx::test::InkOnScreen(label.m_hWnd);
            const nqx::test::Ink expected = DrawnAs(label, firmware);
            ASSERT_GT(expected.Count(), 0);
            // The firmware's number is drawn, not what the check left; edges may differ by a smoothing.
            EXPECT_LT(shown.Differences(expected), expected.Count() / 5);
            EXPECT_LT(shown.Differences(expected), shown.Differences(DrawnAs(label, checked)));
            nqx::test::SaveScreenshot(L"main_window_unlocked_old_firmware");
        }
        EXPECT_TRUE(Close());
    }
}

// A version check that reaches no cloud, when the cloud was already known offline (a firmware list
// said so first), leaves no "checking" text behind it: the check has ended.
TEST_F(MainWindow, VersionCheckWithoutCloudLeavesNoCheckingText) {
    PostedMessageWatch checks(WM_JOB_VERSION_CHECK);
    ASSERT_TRUE(checks.installed());
    dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    ASSERT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
    dlg_->m_cloudTimers.Stop();  // the check runs when the test starts it
    PumpMessagesUntil([] { return false; }, 300);
    dlg_->SendMessage(WM_NET_STATE, 1);
    ASSERT_FALSE(dlg_->m_pages.CloudButton().IsWindowEnabled());
    const HWND label = dlg_->m_pages.VersionText().m_hWnd;
    dlg_->m_cloudTimers.OnTimer(CloudTimers::kTimerVersionCheck);
    EXPECT_EQ(TextOf(label), L"版本检查中......");
    ASSERT_TRUE(PumpMessagesUntil([&] { return checks.taken() > 0; }, 30000))
        << "the version check never ended";
    EXPECT_EQ(TextOf(label), L"");
    EXPECT_TRUE(Close());
}

// A locked token is still opened (without a password, so no try is used): the first generation
// shows the locked page with its unlock button, the second the factory reset's page.
TEST_F(MainWindow, LockedTokenShowsTheResetPageOnBothGenerations) {
    struct Case {
        const char16_t* model;
        int page;
        const wchar_t* presence;
    } cases[] = {{kFirstGen, kPageLocked, L"设备已锁定"}, {kSecondGen, kPageResetDevice, L"Norqal已连接"}};
    for (const Case& c : cases) {
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        auto& token = tokens.Add(c.model, {true, true, true});
        token.book->SetPowerOnPassword("2468");
        token.book->Lock();
        ASSERT_NE(token.book->StateText().find(" locked"), std::string::npos) << token.book->StateText();
        CNQLClientDlg& dlg = Open();
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE) << "a locked token is there";
        EXPECT_EQ(dlg.m_pages.CurrentPage(), c.page);
        EXPECT_EQ(Presence(), c.presence);
        EXPECT_EQ(Visible(dlg, IDC_STATE_LOCKED), c.model == kFirstGen);
        if (c.model == kSecondGen) {
            EXPECT_TRUE(dlg.m_hosts.ResetDeviceHost() && dlg.m_hosts.ResetDeviceHost()->IsWindowVisible());
        }
        EXPECT_FALSE(Visible(dlg, IDC_STATE_NO_TOKEN));
        for (int tab = 0; tab < kTabCount; ++tab) EXPECT_FALSE(TabEnabled(dlg, tab));
        if (c.model == kSecondGen) nqx::test::SaveScreenshot(L"main_window_locked");
        EXPECT_TRUE(Close());
    }
}

// A bound token whose binding token this PC keeps goes on to its power-on password; without a
// usable stored text it goes to the binding login.
TEST_F(MainWindow, StoredBindingTokenDecidesBetweenPasswordAndBindingLogin) {
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    ASSERT_NE(store, nullptr);
    const std::string serial = "NQ16000000000001";
    const std::string stored(80, 'A');
    struct Case {
        std::string text;
        bool pinSet;
        int page;
    } cases[] = {
        {stored, true, kPageEnterPin},
        {stored, false, kPageSetPin},
        {std::string(78, 'A'), true, kPageBindLogin},  // too short
        {std::string(84, 'A'), true, kPageBindLogin},  // too long
        {std::string(80, 'G'), true, kPageBindLogin},  // not hexadecimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        auto& token = tokens.Add(kSecondGen, {true, true, true});
        if (c.pinSet) token.book->SetPowerOnPassword("2468");
        ASSERT_TRUE(store->Set_BTokenInfo(serial, c.text));
        CNQLClientDlg& dlg = Open();
        const bool loaded = c.page != kPageBindLogin;
        EXPECT_EQ(DeviceContext::Instance().HasBindToken(), loaded);
        EXPECT_EQ(dlg.m_pages.CurrentPage(), c.page);
        if (loaded) {
            EXPECT_EQ(DeviceContext::Instance().CurrentBindToken().Bytes()[39], 0xAA);
        }
        EXPECT_TRUE(Close());
    }
    store->Set_BTokenInfo(serial, "0");
}

TEST_F(MainWindow, ArrivalAndRemovalChangePagesAndOtherDevicesAreIgnored) {
    auto& token = tokens_.Add(kFirstGen);
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);

    // Another USB device leaving changes nothing.
    token.token->Unplug();
    Notify(dlg, DBT_DEVICEREMOVECOMPLETE, L"\\\\?\\USBSTOR#CdRom&Ven_Other&Prod_DVD#1");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_NE(g_hDevice, NQLCOMM_NO_DEVICE);

    Notify(dlg, DBT_DEVICEREMOVECOMPLETE, kTokenInterface);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(Presence(), L"未检测到Norqal");

    token.token->Plug();
    Notify(dlg, DBT_DEVICEARRIVAL, kTokenInterface);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_EQ(Presence(), L"Norqal已连接");

    // A second token: none is opened, and the text says why.
    tokens_.Add(kFirstGen);
    Notify(dlg, DBT_DEVICEARRIVAL, kTokenInterface);
    EXPECT_EQ(g_nDeviceCount, 2u);
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
    EXPECT_EQ(Presence(), L"连接Norqal数量超过一个");
}

// Found while the window is being made: two tokens open none, and the count reaches the text.
TEST_F(MainWindow, TwoTokensAtStartOpenNoneAndSaySo) {
    tokens_.Add(kFirstGen);
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    EXPECT_EQ(g_nDeviceCount, 2u);
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
    EXPECT_EQ(Presence(), L"连接Norqal数量超过一个");
}

TEST_F(MainWindow, VirtualTokenPlugAndUnplugReachTheWindowThroughItsHandler) {
    auto& token = tokens_.Add(kFirstGen);
    _putenv_s("NQX_VIRTUAL_TOKEN", "inproc");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    token.token->Unplug();
    EXPECT_TRUE(PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageNoToken; }, 5000));
    EXPECT_EQ(Presence(), L"未检测到Norqal");
    token.token->Plug();
    EXPECT_TRUE(PumpMessagesUntil([&] { return dlg.m_pages.CurrentPage() == kPageHome; }, 5000));
    EXPECT_EQ(Presence(), L"Norqal已连接");
}

TEST_F(MainWindow, HidingToTheTrayAndOpeningAgain) {
    CNQLClientDlg& dlg = Open();
    // The skin's shadow around it goes and comes with the window.
    CWnd& shadow = dlg.Companion();
    // Beside the buttons the title bar drags the window.
    const CRect settings = dlg.m_pages.TitleBar().Rect(MainPages::kSettings);
    EXPECT_EQ(HitTestAt(dlg, CPoint(settings.left - 20, settings.top + 5)), HTCAPTION);
    ClickTitleBarButton(dlg, MainPages::kHide);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_FALSE(shadow.IsWindowVisible());
    dlg.SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_TRUE(shadow.IsWindowVisible());
    dlg.SendMessage(WM_COMMAND, IDC_HIDE, 0);
    EXPECT_FALSE(shadow.IsWindowVisible());
    dlg.SendMessage(WM_COMMAND, ID_TRAY_OPEN, 0);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_TRUE(shadow.IsWindowVisible());

    // The tray menu: "打开", a separator, "退出".
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_TRAY_MENU));
    ASSERT_NE(menu, nullptr);
    HMENU popup = ::GetSubMenu(menu, 0);
    ASSERT_EQ(::GetMenuItemCount(popup), 3);
    wchar_t text[32] = {};
    ::GetMenuStringW(popup, 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"打开");
    EXPECT_EQ(::GetMenuItemID(popup, 0), static_cast<UINT>(ID_TRAY_OPEN));
    ::GetMenuStringW(popup, 2, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"退出");
    EXPECT_EQ(::GetMenuItemID(popup, 2), static_cast<UINT>(ID_TRAY_EXIT));
    ::DestroyMenu(menu);
}

// "查看官网" starts Internet Explorer with the maker's home page, taken from where Windows keeps it
// even when the current folder holds a program of its name; the logo opens the page in the default
// browser, maximised.
TEST_F(MainWindow, HomePageButtonStartsInternetExplorerAndTheLogoTheDefaultBrowser) {
    nqx::test::TempFolder planted;
    std::ofstream(planted / L"iexplore.exe", std::ios::binary) << "MZ planted";
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(planted.wide().c_str()));
    CNQLClientDlg& dlg = Open();
    std::vector<nqx::shell::ShellStart> started;
    dlg.m_frame.SetShellOpener([&](HWND owner, const nqx::shell::ShellStart& start) {
        EXPECT_EQ(owner, dlg.m_hWnd);
        started.push_back(start);
        return true;
    });
    EXPECT_TRUE(Visible(dlg, IDC_BTN_HOMEPAGE));
    ::SendMessageW(::GetDlgItem(dlg.m_hWnd, IDC_BTN_HOMEPAGE), BM_CLICK, 0, 0);
    ClickTitleBarButton(dlg, MainPages::kLogo);
    ::SetCurrentDirectoryW(previous);

    const std::wstring page = MakerHomePage();
    ASSERT_EQ(started.size(), 2u);
    auto lower = [](std::wstring text) {
        for (wchar_t& c : text) c = static_cast<wchar_t>(::towlower(c));
        return text;
    };
    const std::wstring browser = lower(started[0].file);
    EXPECT_EQ(browser.rfind(L"\\iexplore.exe"), browser.size() - 13) << browser;
    EXPECT_NE(browser.rfind(lower(planted.wide()), 0), 0u) << "the planted program started: " << browser;
    EXPECT_NE(::GetFileAttributesW(browser.c_str()), INVALID_FILE_ATTRIBUTES) << browser;
    EXPECT_EQ(started[0].parameters, L"\"" + page + L"\"");
    EXPECT_EQ(started[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(started[1].file, page);
    EXPECT_EQ(started[1].parameters, L"");
    EXPECT_EQ(started[1].show, SW_SHOWMAXIMIZED);
}

TEST_F(MainWindow, ExitQuestionAnsweredWithCancelKeepsTheWindow) {
    CNQLClientDlg& dlg = Open();
    // Answers the question box from another thread once it shows.
    std::thread answer([] {
        for (int i = 0; i < 100; ++i) {
            ::Sleep(50);
            HWND box = ::FindWindowW(L"#32770", nullptr);
            while (box && !::GetDlgItem(box, IDCANCEL))
                box = ::FindWindowExW(nullptr, box, L"#32770", nullptr);
            if (box && ::IsWindowVisible(box)) {
                ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
                return;
            }
        }
    });
    dlg.SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
    answer.join();
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(dlg.IsWindowVisible());
}

}  // namespace
