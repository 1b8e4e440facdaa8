// The scheduled backup's reminder in the main window of the test process, with a first-generation
// token taken out and put back while it asks: what stays on the screen, what comes over what, and
// whether the window takes the person's click afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_runs.h"
#include "client_globals.h"
#include "device_state.h"
#include "files/data_folder.h"
#include "key_input.h"
#include "main_dlg.h"
#include "main_window_dialogs.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "system_input.h"
#include "product_popups.h"
#include "resource.h"
#include "screenshot.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::VirtualTokens;

constexpr wchar_t kSerial[] = L"NQ16000000000001";
constexpr char kPin[] = "2468";
// What a no to the interval's reminder says, while its token stays.
constexpr wchar_t kDeclinedText[] = L"备份已取消或备份失败。\r\n错误代码：0xFFFFFFFF";

// The client's boxes this thread shows now, the main window aside: its dialogs and skinned popups.
std::vector<HWND> Boxes(HWND mainWindow) {
    struct Search {
        HWND mainWindow;
        std::vector<HWND> found;
    } search{mainWindow, {}};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t cls[64] = {};
            ::GetClassNameW(window, cls, 64);
            const bool box = std::wstring(cls) == L"#32770" || std::wstring(cls).rfind(L"PopupMsg_", 0) == 0;
            if (window != s->mainWindow && box && ::IsWindowVisible(window)) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The box with that control, when it is up.
HWND WithControl(HWND mainWindow, int id) {
    for (HWND box : Boxes(mainWindow))
        if (::GetDlgItem(box, id)) return box;
    return nullptr;
}

// The scheduled backup's question, when it is up.
HWND Question(HWND mainWindow) {
    return WithControl(mainWindow, IDC_AUTO_BACK_MSG_TEXT);
}

// A message box's text, else the box's title.
std::wstring TextOfBox(HWND box) {
    wchar_t text[256] = {};
    if (HWND message = ::GetDlgItem(box, IDC_MSGBOX_TEXT)) ::GetWindowTextW(message, text, 256);
    return text[0] ? text : main_window_test::TextOf(box);
}

std::vector<std::wstring> BoxTexts(HWND mainWindow) {
    std::vector<std::wstring> texts;
    for (HWND box : Boxes(mainWindow)) texts.push_back(TextOfBox(box));
    return texts;
}

// Waits, from a timer of whatever loop runs (a box's modal loop or the test's), until ready()
// holds, then acts; after about tries × 50 ms without it, runs late instead.
void When(std::function<bool()> ready, std::function<void()> act, std::function<void()> late,
          int tries = 200) {
    duitest::RunLater(
        [=] {
            if (ready())
                act();
            else if (tries > 0)
                When(ready, act, late, tries - 1);
            else
                late();
        },
        50);
}

// A real left click at a point of the window's client area.
void ClickAt(HWND window, POINT at) {
    ::ClientToScreen(window, &at);
    nqx::test::ClickAtScreen(at);
}

class ScheduledReminderInTheMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        main_window_test::RemoveBackups(nqx::files::DataFolder());
        // The token's plugging reaches the window through its own watch, as a device notice would.
        _putenv_s("NQX_VIRTUAL_TOKEN", "inproc");
    }
    void TearDown() override {
        if (dlg_) dlg_->DestroyWindow();
        dlg_.reset();
        _putenv_s("NQX_VIRTUAL_TOKEN", "");
        for (const wchar_t* key : {L"IsAutoBackup", L"BackupInterval", L"PrevBackupTime"})
            WriteConfigFun(kSerial, key, L"");
        main_window_test::RemoveBackups(nqx::files::DataFolder());
    }
    // A week's interval, last backed up eight days ago: due at the token's arrival.
    static void ScheduleDue() {
        WriteConfigFun(kSerial, L"IsAutoBackup", L"TRUE");
        WriteConfigFun(kSerial, L"BackupInterval", L"7");
        WriteConfigFun(kSerial, L"PrevBackupTime", std::to_wstring(std::time(nullptr) - 8 * 86400).c_str());
    }
    // Makes and shows the main window; its reminder comes in the first pump, and whatever the test
    // scheduled runs in the reminder's loops, so this returns once every box has ended.
    CNQLClientDlg& OpenAndRun(const std::function<bool()>& done) {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        dlg_->ShowWindow(SW_SHOW);
        ::SetForegroundWindow(dlg_->m_hWnd);
        EXPECT_TRUE(PumpMessagesUntil(done, 40000));
        return *dlg_;
    }
    HWND Main() const { return dlg_ ? dlg_->m_hWnd : nullptr; }
    // The middle of a title-bar tab, in the window's client coordinates.
    POINT TabMiddle(int tab) const {
        const CPoint middle = dlg_->m_pages.TitleBar().Rect(MainPages::TabButton(tab)).CenterPoint();
        return {middle.x, middle.y};
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

// The reminder up, the token taken out: the reminder goes and no box stays behind (a result for a
// token that has gone would stay over the page without a token); the window is in front and enabled.
// Put back, the token gets its reminder again, over nothing. Answered with Esc, the decline's result
// shows and is closed with Enter; answered with a backup, the backup is listed once its result is
// closed with Enter. Either way nothing is left and the window then takes a click on its tabs.
TEST_F(ScheduledReminderInTheMainWindow, UnplugOverTheReminderLeavesNoBoxAndTheWindowTakesTheNextClick) {
    auto& token = tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    const auto main = [this] { return Main(); };
    // How the second reminder is answered; then goes on once its boxes have ended.
    using Answer = std::function<void(HWND question, std::function<void()> then, std::function<void()> fail)>;
    const struct {
        const char* how;
        Answer answer;
        int backups;
    } cases[] = {
        {"Esc, its result closed with Enter",
         [&](HWND, std::function<void()> then, std::function<void()> fail) {
             nqx::test::PostKey(VK_ESCAPE, nqx::test::KeyTarget());
             When([&] { return BoxTexts(main()) == std::vector<std::wstring>{kDeclinedText}; },
                  [then, fail] {
                      nqx::test::PostKey(VK_RETURN, nqx::test::KeyTarget());
                      When([] { return true; }, then, fail);
                  },
                  fail);
         },
         0},
        {"a backup, its result closed with Enter",
         [&](HWND question, std::function<void()> then, std::function<void()> fail) {
             ::PostMessageW(::GetDlgItem(question, IDOK), BM_CLICK, 0, 0);
             // A first-generation token backs up only with a power-on password, entered on its keys
             // before the backup.
             When([&] { return WithControl(main(), IDC_WAIT_LOGIN_MESSAGE) != nullptr; },
                  [&] { EXPECT_EQ(token.book->EnterOnToken(kPin), TOKEN_STATUS_OK); }, fail);
             When([&] { return token.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting; },
                  [&, then, fail] {
                      token.token->PressKey();
                      When(
                          [&] {
                              const auto texts = BoxTexts(main());
                              return texts == std::vector<std::wstring>{kBackupSucceededText};
                          },
                          [then, fail] {
                              nqx::test::PostKey(VK_RETURN, nqx::test::KeyTarget());
                              When([] { return true; }, then, fail);
                          },
                          fail);
                  },
                  fail);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ScheduleDue();
        if (c.backups) token.book->SetPowerOnPassword(kPin);
        struct Seen {
            bool firstAsked = false, removed = false, secondAsked = false, secondEnded = false;
            std::vector<std::wstring> afterUnplug, underSecond, afterSecond;
            bool enabledAfterUnplug = false, frontAfterUnplug = false;
            bool clickTaken = false, finished = false;
            std::vector<std::wstring> boxesAtEnd;
        } seen;
        const auto finish = [&] {
            seen.boxesAtEnd = BoxTexts(main());
            EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_reminder_end").empty());
            // Whatever is left (on a fault) is swept as the token's going would, so that every loop
            // ends.
            When([&] { return CloseProductPopups() == 0 && Boxes(main()).empty(); },
                 [&] { seen.finished = true; }, [&] { seen.finished = true; });
        };
        const auto clickTab = [&] {
            seen.secondEnded = !Question(main());
            duitest::Pump(500);
            seen.afterSecond = BoxTexts(main());
            ClickAt(main(), TabMiddle(3));
            When([&] { return dlg_->m_pages.CurrentPage() == kPageBackup; },
                 [&] {
                     seen.clickTaken = true;
                     finish();
                 },
                 finish, 20);
        };
        const auto afterRemoval = [&] {
            // What the removal left, once the loops have run it out.
            seen.afterUnplug = BoxTexts(main());
            seen.enabledAfterUnplug = ::IsWindowEnabled(main()) != FALSE;
            seen.frontAfterUnplug = ::GetForegroundWindow() == main();
            EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_reminder_unplugged").empty());
            token.token->Plug();
            When([&] { return Question(main()) != nullptr; },
                 [&] {
                     seen.secondAsked = true;
                     const HWND question = Question(main());
                     for (HWND box : Boxes(main()))
                         if (box != question) seen.underSecond.push_back(TextOfBox(box));
                     c.answer(question, clickTab, finish);
                 },
                 finish);
        };
        When([&] { return Question(main()) != nullptr; },
             [&] {
                 seen.firstAsked = true;
                 duitest::Pump(300);  // the picture shows the question drawn, not half-way through
                 EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_reminder_first_generation").empty());
                 token.token->Unplug();
                 When([&] { return dlg_->m_pages.CurrentPage() == kPageNoToken && !Question(main()); },
                      [&] {
                          seen.removed = true;
                          duitest::RunLater(afterRemoval, 500);
                      },
                      finish, 100);
             },
             finish);
        CNQLClientDlg& dlg = OpenAndRun([&] { return seen.finished; });

        EXPECT_TRUE(seen.firstAsked);
        EXPECT_TRUE(seen.removed);
        EXPECT_EQ(seen.afterUnplug, std::vector<std::wstring>{}) << "no box stays after the token went";
        EXPECT_TRUE(seen.enabledAfterUnplug);
        EXPECT_TRUE(seen.frontAfterUnplug);
        EXPECT_TRUE(seen.secondAsked);
        EXPECT_EQ(seen.underSecond, std::vector<std::wstring>{}) << "the second reminder opens over nothing";
        EXPECT_TRUE(seen.secondEnded);
        EXPECT_EQ(seen.afterSecond, std::vector<std::wstring>{}) << "no box left";
        EXPECT_TRUE(seen.clickTaken);
        EXPECT_EQ(seen.boxesAtEnd, std::vector<std::wstring>{});
        EXPECT_TRUE(::IsWindowEnabled(dlg.m_hWnd));
        EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), c.backups);
        dlg.DestroyWindow();
        dlg_.reset();
    }
}

}  // namespace
