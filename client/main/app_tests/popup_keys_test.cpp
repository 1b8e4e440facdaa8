// The notes and waits around backups and firmware upgrades under a person's keys, pressed through
// the loops that run them: no key hides a hint that is still needed or ends a wait that is not the
// person's to end.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_first_gen_dialogs.h"
#include "backup_windows.h"
#include "backup_windows_fixture.h"
#include "firmware_dialogs.h"
#include "key_input.h"
#include "popups/wait_msgbox.h"
#include "program_loop.h"
#include "reset_device_windows.h"
#include "resource.h"
#include "testsupport/virtual_tokens.h"

namespace {

using backup_test::PostKeyOrAltF4;
using backup_test::Token;
using backup_test::WhenTokenWaits;
using backup_test::WindowsTest;
using nqx::test::PostAltF4;
using nqx::test::PostKey;
using nqx::test::PumpAsTheProgram;

using PopupKeys = WindowsTest;

// The modeless notes a person may click on while the token waits: Enter, Escape and Alt+F4 leave
// them.
TEST_F(PopupKeys, TheModelessNotesStayUnderEnterEscapeAndAltF4) {
    CWnd* owner = CWnd::FromHandle(owner_.get());
    ::ShowWindow(owner_.get(), SW_SHOW);
    std::unique_ptr<CDialogEx2> notes[] = {std::make_unique<CDlg_UpgradeShowMsg>(),
                                           std::make_unique<CDlg_BackupShowMsg>(owner)};
    const UINT templates[] = {IDD_UPGRADE_SHOW_MSG, IDD_BACKUP_SHOW_MSG};
    for (int i = 0; i < 2; ++i) {
        CDialogEx2& note = *notes[i];
        ASSERT_TRUE(note.Create(templates[i], owner)) << i;
        note.ShowWindow(SW_SHOW);
        for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) {  // 0: Alt+F4
            ::SetActiveWindow(note.m_hWnd);
            note.SetFocus();
            PostKeyOrAltF4(key, note.m_hWnd);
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

// The boxes shown while the token works, without a button: the one that asks for the token's key
// during an upgrade, and the backup's "正在备份中...". Enter, Escape and Alt+F4, each alone, leave
// them up; their creator's Close, when the token answered, ends them.
TEST_F(PopupKeys, TheWaitBoxesStayUnderEnterEscapeAndAltF4) {
    const UINT keys[] = {VK_RETURN, VK_ESCAPE, 0};  // 0: Alt+F4
    const struct {
        const char* what;
        std::function<std::unique_ptr<UIMsgbox>()> make;
        const wchar_t* text;
    } boxes[] = {
        {"upgrade", [] { return std::make_unique<KeyPressBox>(); }, L"在Norqal上按【ok】键进行升级"},
        {"backup", [] { return std::make_unique<WaitMsgbox>(); }, L"正在备份中..."},
    };
    for (const auto& b : boxes) {
        for (UINT key : keys) {
            SCOPED_TRACE(std::string(b.what) + (key == VK_RETURN   ? " Enter"
                                                : key == VK_ESCAPE ? " Escape"
                                                                   : " Alt+F4"));
            std::unique_ptr<UIMsgbox> box = b.make();
            box->CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
            box->SetMsg(UIMsgbox::kPictureInfo, L"提示", b.text);
            HWND hwnd = box->GetHWND();
            ASSERT_NE(hwnd, nullptr);
            bool openAfterKey = false;
            duitest::RunLater(
                [&] {
                    const HWND target = nqx::test::KeyTarget();
                    EXPECT_TRUE(target == hwnd || ::IsChild(hwnd, target)) << "the key would go elsewhere";
                    PostKeyOrAltF4(key, target);
                    duitest::RunLater(
                        [&] {
                            openAfterKey = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd);
                            if (::IsWindow(hwnd)) box->Close(1);
                        },
                        150);
                },
                100);
            EXPECT_EQ(box->ShowModal(), 1u);
            duitest::Pump(300);  // a box the key closed: the check still runs while its state lives
            EXPECT_TRUE(openAfterKey);
        }
    }
}

// The factory reset's wait for the token's confirmation, its check code already used up. Enter,
// Escape and Alt+F4, each alone, change nothing (Escape and Alt+F4 once closed it without a word and
// left the token unreset); the token's key then resets the token.
TEST_F(PopupKeys, TheResetWaitTakesNoKeyAndEndsWithTheTokensKey) {
    namespace vbook = nqx::vtoken::book;
    for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) {  // 0: Alt+F4
        SCOPED_TRACE(key == VK_RETURN ? "Enter" : key == VK_ESCAPE ? "Escape" : "Alt+F4");
        TearDown();
        SetUp();
        Token& token =
            AddToken(u"Q9-7740", std::chrono::milliseconds(60000), u"1.02.003", {true, true, true});
        OpenToken(0);
        ASSERT_NE(token.book->StateText().find(" bound"), std::string::npos) << token.book->StateText();
        auto wait = std::make_unique<UIResetDevice_Wait>(DeviceContext::Instance());
        // As the cloud seals it for this token, in the page's whole buffer.
        const std::vector<uint8_t> data =
            vbook::SealTokenData(vbook::BookOptions{}.issuerKey, DeviceContext::Instance().SerialAnsi(),
                                 {vbook::TokenDataKind::kFactoryReset, {}});
        ASSERT_LE(data.size(), sizeof wait->m_resetData);
        std::copy(data.begin(), data.end(), wait->m_resetData);
        wait->CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
        const HWND hwnd = wait->GetHWND();
        ASSERT_NE(hwnd, nullptr);
        bool stayed = false;
        WhenTokenWaits(token, [&] {
            const HWND target = nqx::test::KeyTarget();
            EXPECT_TRUE(target == hwnd || ::IsChild(hwnd, target)) << "the key would go elsewhere";
            PostKeyOrAltF4(key, target);
            duitest::RunLater(
                [&] {
                    stayed = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd) &&
                             token.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting;
                    token.token->PressKey();
                },
                300);
        });
        wait->CenterWindow();
        const UINT shown = wait->ShowModal();
        duitest::Pump(500);  // a box the key closed: the check still runs while its state lives
        EXPECT_TRUE(stayed);
        EXPECT_EQ(shown, 1u);
        EXPECT_EQ(wait->m_nResult, 1);
        EXPECT_NE(token.book->StateText().find(" unbound"), std::string::npos) << token.book->StateText();
    }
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
