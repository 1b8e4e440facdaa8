// The notes and waits around backups and firmware upgrades under a person's keys, pressed through
// the loops that run them: no key hides a hint that is still needed or ends a wait that is not the
// person's to end.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "backup_first_gen_dialogs.h"
#include "backup_windows.h"
#include "backup_windows_fixture.h"
#include "firmware_dialogs.h"
#include "key_input.h"
#include "program_loop.h"
#include "resource.h"

namespace {

using backup_test::WindowsTest;
using nqx::test::PostAltF4;
using nqx::test::PostKey;
using nqx::test::PumpAsTheProgram;

using PopupKeys = WindowsTest;

// The modeless notes a person may click on while the token waits: Enter and Escape leave them.
TEST_F(PopupKeys, TheModelessNotesStayUnderEnterAndEscape) {
    CWnd* owner = CWnd::FromHandle(owner_.get());
    ::ShowWindow(owner_.get(), SW_SHOW);
    std::unique_ptr<CDialogEx2> notes[] = {std::make_unique<CDlg_UpgradeShowMsg>(),
                                           std::make_unique<CDlg_BackupShowMsg>(owner)};
    const UINT templates[] = {IDD_UPGRADE_SHOW_MSG, IDD_BACKUP_SHOW_MSG};
    for (int i = 0; i < 2; ++i) {
        CDialogEx2& note = *notes[i];
        ASSERT_TRUE(note.Create(templates[i], owner)) << i;
        note.ShowWindow(SW_SHOW);
        for (UINT key : {VK_RETURN, VK_ESCAPE}) {
            ::SetActiveWindow(note.m_hWnd);
            note.SetFocus();
            PostKey(key, note.m_hWnd);
            PumpAsTheProgram();
            EXPECT_TRUE(note.IsWindowVisible()) << templates[i] << " key " << key;
            note.ShowWindow(SW_SHOW);
        }
        note.DestroyWindow();
    }
}

// After the upgrade the token's restart is waited for: Enter, Escape and Alt+F4 change nothing;
// the token's return (here the hidden control that stands for it) ends the wait.
class KeyedUnpin : public CDlgUnpin {
public:
    BOOL OnInitDialog() override {
        const BOOL result = CDlgUnpin::OnInitDialog();
        PostMessage(WM_APP + 5, 0, 0);
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_APP + 5) {
            PostKey(VK_RETURN, m_hWnd);
            PostKey(VK_ESCAPE, m_hWnd);
            PostAltF4(m_hWnd);
            SetTimer(kSettled, 50, nullptr);  // only once the keys and what they queued are handled
            return TRUE;
        }
        if (message == WM_TIMER && wParam == kSettled) {
            KillTimer(kSettled);
            openAfterKeys = IsWindowVisible() != FALSE;
            SendMessage(WM_COMMAND, IDC_UNPIN_PLUG, 0);
            return TRUE;
        }
        return CDlgUnpin::OnWndMsg(message, wParam, lParam, result);
    }
    static constexpr UINT_PTR kSettled = 93;
    bool openAfterKeys = false;
};

TEST_F(PopupKeys, TheRestartWaitIgnoresEnterEscapeAndClosing) {
    KeyedUnpin wait;
    EXPECT_EQ(wait.DoModal(), IDOK);
    EXPECT_TRUE(wait.openAfterKeys);
}

// The box that asks for the token's key during an upgrade has no button: Escape leaves it up.
TEST_F(PopupKeys, TheUpgradesKeyPressBoxStaysUnderEscape) {
    KeyPressBox box;
    box.CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
    box.SetMsg(UIMsgbox::kPictureInfo, L"提示", L"在Norqal上按【ok】键进行升级");
    HWND hwnd = box.GetHWND();
    ASSERT_NE(hwnd, nullptr);
    bool openAfterEscape = false;
    duitest::RunLater(
        [&] {
            PostKey(VK_ESCAPE, hwnd);
            duitest::RunLater(
                [&] {
                    openAfterEscape = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd);
                    if (::IsWindow(hwnd)) box.Close(1);
                },
                100);
        },
        100);
    EXPECT_EQ(box.ShowModal(), 1u);
    EXPECT_TRUE(openAfterEscape);
}

// Escape on the schedule's reminder is "not now", as its close button: the backup does not start.
TEST_F(PopupKeys, EscapeOnTheBackupReminderDeclines) {
    int answer = 1;  // as the schedule starts it
    UIAutoBackupHintMsg hint(&answer);
    hint.CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
    hint.SetMsg(UIMsgbox::kPictureInfo, L"备份提醒", L"是否现在备份？");
    HWND hwnd = hint.GetHWND();
    ASSERT_NE(hwnd, nullptr);
    duitest::RunLater([hwnd] { PostKey(VK_ESCAPE, hwnd); }, 100);
    hint.ShowModal();
    EXPECT_EQ(answer, 0);
}

}  // namespace
