// The firmware page of the main window against nqx-vcloud and virtual tokens in this process: the
// offer, the upgrade of each generation through the window with its waits, a refusal on the
// token; and the backup step's decisions through a double of the backup runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_globals.h"
#include "cloud_fixture.h"
#include "firmware_backup.h"
#include "firmware_page.h"
#include "key_input.h"
#include "page_commands.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "program_loop.h"
#include "resource.h"
#include "screenshot.h"
#include "text/utf8.h"
#include "threading/thread_handler.h"
#include "testsupport/virtual_tokens.h"
#include "top_windows.h"

namespace {

using nqlcomm::test::VirtualCloud;

// Records every step; answers as told.
class StepsDouble : public UpgradeBackupSteps {
public:
    uint32_t status = TOKEN_STATUS_OK;
    bool answerOk = true;
    bool bindAnswer = false;
    std::vector<std::string> calls;
    std::vector<std::wstring> messages;

    uint32_t RunScheduledBackupDialog() override {
        Call("scheduled");
        return status;
    }
    uint32_t StartAutoBackup() override {
        Call("auto");
        return status;
    }
    bool ShowBindPrompt(int mode) override {
        Call("bind-prompt " + std::to_string(mode));
        return bindAnswer;
    }
    void StartBinding() override { Call("binding"); }
    void StartUnlock() override { Call("unlock"); }
    void ShowBackupKey() override { Call("backup-key"); }
    void OpenMakerSite() override { Call("site"); }
    bool Message(const std::wstring& text, bool withCancel) override {
        Call(withCancel ? "message ok-cancel" : "message");
        messages.push_back(text);
        return answerOk;
    }

private:
    void Call(std::string what) { calls.push_back(std::move(what)); }
};

TEST(UpgradeBackup, TheFirstGenerationsOutcomesDecideTheUpgrade) {
    using Calls = std::vector<std::string>;
    struct Case {
        uint32_t status;
        const wchar_t* firmware;
        bool answerOk;
        bool goesOn;
        Calls calls;
        const wchar_t* messageStart;
    } cases[] = {
        {TOKEN_STATUS_OK, L"1.02.003", true, true, {"scheduled", "backup-key", "message"}, L"备份成功。"},
        {kBackupDeclined,
         L"1.02.003",
         true,
         true,
         {"scheduled", "message"},
         L"您选择了固件升级前不做数据备份"},
        {kBackupDeclined,
         L"0.99.020",
         true,
         false,
         {"scheduled", "message"},
         L"该版本的固件升级需要数据备份"},
        {kJobStatusNoDevice, L"1.02.003", true, false, {"scheduled"}, nullptr},
        {TOKEN_STATUS_NOT_ACTIVATED,
         L"1.02.003",
         true,
         false,
         {"scheduled", "message", "site"},
         L"Norqal尚未激活"},
        {TOKEN_STATUS_NOT_ACTIVATED, L"1.02.003", false, false, {"scheduled", "message"}, L"Norqal尚未激活"},
        {TOKEN_STATUS_BACKUP_NOT_BOUND, L"1.02.003", true, false, {"scheduled", "bind-prompt 3"}, nullptr},
        {TOKEN_STATUS_BACKUP_NO_PIN,
         L"1.02.003",
         true,
         false,
         {"scheduled", "message"},
         L"Norqal尚未设置开机密码"},
        {TOKEN_STATUS_BACKUP_LOCKED,
         L"1.02.003",
         true,
         false,
         {"scheduled", "message", "unlock"},
         L"Norqal已锁定"},
        {0x12345678u,
         L"1.02.003",
         true,
         true,
         {"scheduled", "message ok-cancel"},
         L"备份已取消或备份失败。\r\n点击确定"},
        {0x12345678u,
         L"1.02.003",
         false,
         false,
         {"scheduled", "message ok-cancel"},
         L"备份已取消或备份失败。"},
        {0x12345678u,
         L"0.99.020",
         true,
         false,
         {"scheduled", "message"},
         L"备份已取消或备份失败。\r\n该版本"},
        {kBackupNotRun,
         L"1.02.003",
         true,
         true,
         {"scheduled", "message ok-cancel"},
         L"备份已取消或备份失败。"},
    };
    for (const Case& c : cases) {
        StepsDouble steps;
        steps.status = c.status;
        steps.answerOk = c.answerOk;
        TokenUpgradeBackup backup(steps, false, c.firmware, true);
        EXPECT_EQ(backup.RunBeforeUpgrade(), c.goesOn) << std::hex << c.status;
        EXPECT_EQ(steps.calls, c.calls) << std::hex << c.status;
        if (c.messageStart) {
            ASSERT_EQ(steps.messages.size(), 1u);
            EXPECT_EQ(steps.messages[0].rfind(c.messageStart, 0), 0u) << std::hex << c.status;
        }
    }
    // The failure text carries the status.
    StepsDouble steps;
    steps.status = 0x12345678u;
    TokenUpgradeBackup(steps, false, L"1.02.003", true).RunBeforeUpgrade();
    EXPECT_NE(steps.messages.at(0).find(L"错误代码：0x12345678"), std::wstring::npos);
}

TEST(UpgradeBackup, BindingFirstOnNewFirmwareAndTheSecondGenerationAlwaysGoesOn) {
    StepsDouble unbound;
    unbound.bindAnswer = true;
    EXPECT_FALSE(TokenUpgradeBackup(unbound, false, L"1.02.003", false).RunBeforeUpgrade());
    EXPECT_EQ(unbound.calls, (std::vector<std::string>{"bind-prompt 1", "binding"}));
    // Old firmware has no binding question: the backup runs.
    StepsDouble old;
    EXPECT_TRUE(TokenUpgradeBackup(old, false, L"0.99.020", false).RunBeforeUpgrade());
    EXPECT_EQ(old.calls.front(), "scheduled");
    for (uint32_t status : {TOKEN_STATUS_OK, TOKEN_STATUS_KEY_CANCELLED, kBackupNotRun}) {
        StepsDouble second;
        second.status = status;
        EXPECT_TRUE(TokenUpgradeBackup(second, true, L"1.02.003", false).RunBeforeUpgrade());
        EXPECT_EQ(second.calls, (std::vector<std::string>{"auto"}));
    }
}

TEST(FirmwarePage, DetailsNormaliseEveryLineBreak) {
    EXPECT_EQ(FirmwareDetailsText(L"2026-12-01", L"a\nb\r\nc\rd"),
              L"版本日期：2026-12-01\r\na\r\nb\r\nc\r\nd");
    EXPECT_EQ(FirmwareDetailsText(L"", L""), L"版本日期：\r\n");
}

// Screenshots asked for by the token's side (a second thread) are taken by the window's thread
// through a handler made there, which runs the call in whatever loop that thread runs (the
// upgrade's own waits included): a second thread reading the display while the window's thread
// shows a dialog can deadlock inside Wine's display driver. What waits to be painted (a page just
// switched) is painted first.
void SaveScreenshotOn(ThreadHandler& windowThread, const wchar_t* name) {
    windowThread.Invoke(
        [](void* picture) {
            ::EnumThreadWindows(
                ::GetCurrentThreadId(),
                [](HWND window, LPARAM) {
                    if (::IsWindowVisible(window))
                        ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                    return TRUE;
                },
                0);
            nqx::test::SaveScreenshot(static_cast<const wchar_t*>(picture));
        },
        const_cast<wchar_t*>(name));
}

// The restart wait's dialog, once it is on screen.
HWND FindUnpinDialog() {
    return nqx::test::FindTopWindow([](HWND w) {
        HWND text = ::GetDlgItem(w, IDC_UNPIN_TEXT);
        return text && ::IsWindowVisible(w) && nqx::test::WindowTitle(text) == L"固件升级成功！";
    });
}

// The main window's exit question, once it is on screen.
HWND FindExitQuestion() {
    return nqx::test::FindTopWindow([](HWND w) {
        HWND text = ::GetDlgItem(w, IDC_MSGBOX_TEXT);
        return text && ::IsWindowVisible(w) && nqx::test::WindowTitle(text) == L"确定要退出Norqix么？";
    });
}

// The first generation's note that asks for the token's authorisation, once it is on screen.
HWND FindUpgradeNote() {
    return nqx::test::FindTopWindow(
        [](HWND w) { return ::GetDlgItem(w, IDC_UPGRADE_SHOW_MSG_TEXT) && ::IsWindowVisible(w); });
}

class FirmwareWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud (run-with-vcloud.sh)";
        ASSERT_EQ(HTTP_Set_Server(VirtualCloud::Server().c_str()), 0);
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
    }
    // The window with the token open and the cloud's offer shown; the backup step a double unless
    // the window's own steps are asked for (their runs set by the caller then).
    CNQLClientDlg& Open(bool ownSteps = false) {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        dlg_->ShowWindow(SW_SHOWNOACTIVATE);
        if (!ownSteps) {
            auto steps = std::make_unique<StepsDouble>();
            steps_ = steps.get();
            dlg_->m_firmware.SetUpgradeSteps(std::move(steps));
        }
        EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return dlg_->m_pages.Firmware().newer(); }, 20000))
            << "page " << dlg_->m_pages.CurrentPage() << " offer " << g_bNewestFirmwareValid << " "
            << nqx::text::WideToUtf8(g_newestFirmware) << " token "
            << nqx::text::WideToUtf8(g_deviceInfo.szFirmware) << " flags " << g_deviceInfo.dwFlags;
        return *dlg_;
    }
    static bool WaitsForKey(nqx::vtoken::test::AttachedToken& t) {
        for (int i = 0; i < 3000; ++i) {
            if (t.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting) return true;
            ::Sleep(10);
        }
        return false;
    }
    // Run on the token's side: the upgrade's box that asks for the key, once shown, under Enter,
    // Escape and Alt+F4; whether it and the token's wait are still there afterwards.
    static bool KeyBoxStaysUnderKeys(nqx::vtoken::test::AttachedToken& t) {
        HWND box = nullptr;
        for (int i = 0; i < 500 && !box; ++i, ::Sleep(10)) {
            box = ::FindWindowW(L"PopupMsg_UIMsgbox", nullptr);
            if (box && !::IsWindowVisible(box)) box = nullptr;
        }
        if (!box) return false;
        for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) {  // 0: Alt+F4
            nqx::test::PostKeyOrAltF4(key, box);
            ::Sleep(500);
        }
        return ::IsWindow(box) && ::IsWindowVisible(box) &&
               t.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting;
    }
    std::wstring Status() { return nqx::test::WindowTitle(dlg_->m_pages.Firmware().m_status.m_hWnd); }
    std::wstring Version() { return nqx::test::WindowTitle(dlg_->m_pages.Firmware().m_version.m_hWnd); }

    std::unique_ptr<CNQLClientDlg> dlg_;
    StepsDouble* steps_ = nullptr;
};

TEST_F(FirmwareWindow, EachGenerationIsUpgradedThroughTheWindowAndWaitsForTheRestart) {
    for (const char16_t* model : {nqx::vtoken::test::kFirstGen, nqx::vtoken::test::kSecondGen}) {
        const bool second = model == nqx::vtoken::test::kSecondGen;
        nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        nqx::vtoken::book::InitialFlags flags;
        flags.userKey = true;
        auto& token = tokens.Add(model, flags);
        CNQLClientDlg& dlg = Open();
        if (!second) {
            // The first generation's home page offers the upgrade beside its firmware row.
            nqx::test::PumpMessagesUntil([] { return false; }, 300);
            EXPECT_TRUE(dlg.m_pages.Firmware().m_upgrade.IsWindowVisible());
            nqx::test::SaveScreenshot(L"update_offer_firmware_home");
        }

        // The token's side: the key press, then a pull and a plug once the wait is shown. Before the
        // press, Enter, Escape and Alt+F4, half a second apart as a person presses them, leave the
        // second generation's box that asks for the key up, and the token waiting.
        std::atomic<bool> pressed{false}, replugged{false}, keyBoxStayed{!second};
        ThreadHandler windowThread;
        std::thread user([&] {
            if (!WaitsForKey(token)) return;
            SaveScreenshotOn(windowThread,
                             second ? L"firmware_upgrade_key_press_gen2" : L"firmware_upgrade_progress_gen1");
            if (second) keyBoxStayed = KeyBoxStaysUnderKeys(token);
            token.token->PressKey();
            pressed = true;
            for (int i = 0; i < 3000 && !FindUnpinDialog(); ++i) ::Sleep(10);
            SaveScreenshotOn(windowThread, second ? L"firmware_upgrade_restart_wait_gen2"
                                                  : L"firmware_upgrade_restart_wait_gen1");
            token.token->Unplug();
            ::Sleep(500);
            token.token->Plug();
            replugged = true;
        });
        dlg.PostMessage(WM_COMMAND, IDC_BTN_UPGRADE);
        const bool done = nqx::test::PumpMessagesUntil(
            [&] { return replugged && !FindUnpinDialog() && Version() == L"1.02.010"; }, 90000);
        user.join();
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(keyBoxStayed) << "the box that asks for the key went under Enter, Escape or Alt+F4";
        EXPECT_TRUE(done) << "status: " << nqx::text::WideToUtf8(Status());
        // The wait ended with the token back (it empties the line), not swept away when it left.
        EXPECT_EQ(Status(), L"") << "the restart wait did not end with the token back";
        // The first generation's upgrade started on the home page and moved to the firmware page.
        if (!second) {
            EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageFirmware);
        }
        EXPECT_EQ(steps_->calls.at(0), second ? "auto" : "scheduled");
        // Offered again: the same version now, so no button.
        nqx::test::PumpMessagesUntil([&] { return !dlg.m_pages.Firmware().newer(); }, 10000);
        EXPECT_FALSE(dlg.m_pages.Firmware().m_upgrade.IsWindowVisible());
        nqx::test::SaveScreenshot(second ? L"firmware_upgrade_done_gen2" : L"firmware_upgrade_done_gen1");
        dlg_->DestroyWindow();
        dlg_.reset();
    }
}

// The first generation's note leaves the main window usable while the token waits for its key.
// Escape or Alt+F4 there, after a click on the page, only asks whether to exit: the upgrade's wait
// goes on under the question (no "您已取消固件升级" beneath it), 取消 leaves it running, and the
// token's key then upgrades.
TEST_F(FirmwareWindow, EscapeAndAltF4OnTheWindowLeaveTheFirstGenerationsUpgradeToTheTokensKey) {
    using nqx::vtoken::KeyWaitState;
    for (UINT key : {UINT(VK_ESCAPE), 0u}) {  // 0: Alt+F4
        SCOPED_TRACE(key ? "Escape" : "Alt+F4");
        nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        nqx::vtoken::book::InitialFlags flags;
        flags.userKey = true;
        auto& token = tokens.Add(nqx::vtoken::test::kFirstGen, flags);
        CNQLClientDlg& dlg = Open();

        // The person's side while the window's thread runs the question: what is there under it,
        // 取消, what is there after it, then the key, and the token's restart.
        std::atomic<bool> asked{false}, waitedUnderQuestion{false}, waitedAfterCancel{false},
            replugged{false};
        std::wstring statusUnderQuestion;
        std::thread user([&] {
            HWND question = nullptr;
            for (int i = 0; i < 3000 && !(question = FindExitQuestion()); ++i) ::Sleep(10);
            if (!question) return;
            ::Sleep(500);  // long enough for an ended wait's answer to reach the page
            statusUnderQuestion = Status();
            waitedUnderQuestion = token.token->keyPress().Poll() == KeyWaitState::kWaiting;
            asked = true;
            ::PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
            for (int i = 0; i < 300 && FindExitQuestion(); ++i) ::Sleep(10);
            ::Sleep(300);
            waitedAfterCancel = token.token->keyPress().Poll() == KeyWaitState::kWaiting;
            token.token->PressKey();
            for (int i = 0; i < 3000 && !FindUnpinDialog(); ++i) ::Sleep(10);
            token.token->Unplug();
            ::Sleep(500);
            token.token->Plug();
            replugged = true;
        });
        dlg.PostMessage(WM_COMMAND, IDC_BTN_UPGRADE);
        const bool noteUp = nqx::test::PumpMessagesUntil(
            [&] { return FindUpgradeNote() && token.token->keyPress().Poll() == KeyWaitState::kWaiting; },
            60000);
        EXPECT_TRUE(noteUp) << "status: " << nqx::text::WideToUtf8(Status());
        // A click on the page: the main window takes the keyboard back from the note.
        ::SetForegroundWindow(dlg.m_hWnd);
        ::SetActiveWindow(dlg.m_hWnd);
        nqx::test::PumpAsTheProgramFor(100);
        const HWND target = nqx::test::KeyTarget();
        EXPECT_TRUE(target == dlg.m_hWnd || ::IsChild(dlg.m_hWnd, target)) << "the key would go elsewhere";
        nqx::test::PostKeyOrAltF4(key, target);
        const ULONGLONG end = ::GetTickCount64() + 90000;
        while (!(replugged && !FindUnpinDialog() && Version() == L"1.02.010") && ::GetTickCount64() < end)
            nqx::test::PumpAsTheProgramFor(20);
        user.join();
        EXPECT_TRUE(asked) << "no exit question";
        EXPECT_TRUE(waitedUnderQuestion) << "the question ended the upgrade's wait";
        EXPECT_NE(statusUnderQuestion, L"您已取消固件升级");
        EXPECT_TRUE(waitedAfterCancel) << "取消 left the upgrade ended";
        EXPECT_EQ(Version(), L"1.02.010") << "status: " << nqx::text::WideToUtf8(Status());
        EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
        dlg_->DestroyWindow();
        dlg_.reset();
    }
}

// Before the upgrade the page shows the version offered beside its heading; the line that says a
// backup runs comes only once the user agreed to it (never while the question is open, nor after
// a no), then the download's line.
TEST_F(FirmwareWindow, TheOfferedVersionShowsAndTheBackupLineOnlyOnceTheBackupRuns) {
    for (const bool agree : {true, false}) {
        nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        nqx::vtoken::book::InitialFlags flags;
        flags.userKey = true;
        auto& token = tokens.Add(nqx::vtoken::test::kSecondGen, flags);
        CNQLClientDlg& dlg = Open(true);
        std::vector<std::wstring> seen;  // the page's line: at the question, as the backup runs
        dlg.m_firmware.UpgradeRuns().startAutoBackup = [&](const std::function<void()>& started) {
            seen.push_back(Status());
            if (!agree) return kBackupNotRun;
            started();
            seen.push_back(Status());
            return uint32_t(TOKEN_STATUS_OK);
        };
        dlg.PostMessage(WM_COMMAND, IDC_TAB_FIRMWARE);
        FirmwarePage& page = dlg.m_pages.Firmware();
        EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return page.m_offered.IsWindowVisible(); }, 10000));
        EXPECT_EQ(nqx::test::WindowTitle(page.m_heading.m_hWnd), L"新版本信息：");
        EXPECT_EQ(nqx::test::WindowTitle(page.m_offered.m_hWnd), L"1.02.010");
        EXPECT_EQ(Version(), L"1.02.003");
        EXPECT_FALSE(page.m_upToDate.IsWindowVisible());
        if (agree) nqx::test::SaveScreenshot(L"firmware_offer_gen2");

        std::thread user([&] {
            if (WaitsForKey(token)) token.token->CancelOnToken();
        });
        dlg.PostMessage(WM_COMMAND, IDC_BTN_UPGRADE);
        const bool ended =
            nqx::test::PumpMessagesUntil([&] { return Status() == L"您已取消固件升级"; }, 60000);
        user.join();
        EXPECT_TRUE(ended) << "status: " << nqx::text::WideToUtf8(Status());
        if (agree) {
            EXPECT_EQ(seen, (std::vector<std::wstring>{L"", L"数据备份中，请勿断开Norqal的连接..."}));
        } else {
            EXPECT_EQ(seen, std::vector<std::wstring>{L""});
        }
        dlg_->DestroyWindow();
        dlg_.reset();
    }
}

TEST_F(FirmwareWindow, ACancelOnTheTokenIsReportedAndTheButtonComesBack) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    nqx::vtoken::book::InitialFlags flags;
    flags.userKey = true;
    auto& token = tokens.Add(nqx::vtoken::test::kFirstGen, flags);
    CNQLClientDlg& dlg = Open();
    std::thread user([&] {
        if (WaitsForKey(token)) token.token->CancelOnToken();
    });
    dlg.PostMessage(WM_COMMAND, IDC_BTN_UPGRADE);
    const bool reported =
        nqx::test::PumpMessagesUntil([&] { return Status() == L"您已取消固件升级"; }, 60000);
    user.join();
    EXPECT_TRUE(reported);
    EXPECT_TRUE(dlg.m_pages.Firmware().m_upgrade.IsWindowEnabled());
    EXPECT_EQ(nqx::test::WindowTitle(dlg.m_pages.Firmware().m_upgrade.m_hWnd), L"升级");
    EXPECT_EQ(Version(), L"1.02.003");
    EXPECT_TRUE(dlg.m_pages.TitleBar().IsEnabled(MainPages::TabButton(0)));
}

// The upgrade's end gives the tabs back only where the page lets them be used: the restarted
// token's password page keeps them disabled (they once showed enabled until it took them again).
TEST(FirmwareUpgradeEnd, ThePasswordPageKeepsTheTabsDisabled) {
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    ASSERT_NE(store, nullptr);
    const std::string serial = "NQ16000000000001";
    ASSERT_TRUE(store->Set_BTokenInfo(serial, std::string(80, 'A')));
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    auto& token = tokens.Add(nqx::vtoken::test::kSecondGen, {true, true, true});
    token.book->SetPowerOnPassword("2468");
    auto dlg = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    ASSERT_TRUE(dlg->Create(IDD_LAYERED_DIALOG));
    dlg->ShowWindow(SW_SHOWNOACTIVATE);
    nqx::test::PumpMessagesFor(300);
    ASSERT_EQ(dlg->m_pages.CurrentPage(), kPageEnterPin);
    const auto anyTabEnabled = [&] {
        for (int tab = 0; tab < kTabCount; ++tab)
            if (dlg->m_pages.TitleBar().IsEnabled(MainPages::TabButton(tab))) return true;
        return false;
    };
    ASSERT_FALSE(anyTabEnabled());
    dlg->m_firmware.OnFirmwareUpgraded(0, static_cast<LPARAM>(TOKEN_STATUS_KEY_CANCELLED));
    EXPECT_FALSE(anyTabEnabled());
    // On a page of its own the upgrade's end does give them back.
    dlg->m_pages.SwitchTo(kPageFirmware);
    dlg->m_pages.EnableTabs(false);
    dlg->m_firmware.OnFirmwareUpgraded(0, static_cast<LPARAM>(TOKEN_STATUS_KEY_CANCELLED));
    EXPECT_TRUE(anyTabEnabled());
    dlg->DestroyWindow();
    store->Set_BTokenInfo(serial, "0");
}

}  // namespace
