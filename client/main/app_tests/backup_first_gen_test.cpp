// The first hardware generation's backups driven as a person would: the name typed in the backup
// dialog, the power-on password and the key on the token, the scheduled run's question and the note
// an old token shows while it waits; and each way a run ends without a backup.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "backup/backup_store.h"
#include "backup_first_gen_dialogs.h"
#include "backup_runs.h"
#include "backup_schedule.h"
#include "backup_windows_fixture.h"
#include "key_input.h"
#include "key_press.h"
#include "resource.h"
#include "screenshot.h"

namespace {

using namespace backup_test;

// The model of the first-generation tokens every test here adds.
constexpr char16_t kFirstGeneration[] = u"N6E-7702";
constexpr char16_t kNewFirmware[] = u"0.99.030";  // wants the power-on password before a backup
// Used by the test that expects no question and expects the password wait to come first.
constexpr char16_t kEdgeFirmware[] = u"0.99.027";
constexpr char16_t kOldFirmware[] = u"0.98.100";  // asks for it on the token during the backup
constexpr char kPin[] = "2468";
// The only text a failed or cancelled manual run may show.
constexpr wchar_t kFailedText[] = L"您已取消数据备份或备份失败。";

// Selects the edit's text and types over it.
void TypeInto(HWND dialog, int editId, const std::wstring& text) {
    // EM_SETSEL from 0 to -1 selects the whole text, so the typed characters replace it. Each
    // character is sent as WM_CHAR, so the dialog's count labels update as they would for a person
    // typing.
    HWND edit = ::GetDlgItem(dialog, editId);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : text) ::SendMessageW(edit, WM_CHAR, c, 0);
}

// Posted rather than sent: the button's handler runs in the dialog's own loop after the test
// callback returns.
void Click(HWND dialog, int buttonId) {
    ::PostMessageW(::GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
}

std::wstring TextOf(HWND dialog, int id) {
    // Texts longer than 599 characters come back cut short.
    wchar_t text[600] = {};
    ::GetDlgItemTextW(dialog, id, text, 600);
    return text;
}

class FirstGenerationBackupTest : public WindowsTest {
protected:
    // A bound first-generation token with a power-on password, entered on its keys when asked.
    Token& AddFirstGeneration(const char16_t* firmware, bool pinEntered,
                              std::chrono::milliseconds keyTimeout = std::chrono::milliseconds(60000)) {
        // Every token added here is bound, unlike the one in
        // AnUnboundTokenRefusesAndNothingIsWritten.
        Token& token = AddToken(kFirstGeneration, keyTimeout, firmware, {true, true, true});
        // With pinEntered false, the password is left for the test to type on the token when the
        // run asks for it.
        token.book->SetPowerOnPassword(kPin);
        if (pinEntered) {
            EXPECT_EQ(token.book->EnterOnToken(kPin), TOKEN_STATUS_OK);
        }
        OpenToken(0);  // earlier tokens of a test are unplugged first
        // Checks that the opened token is first generation, so add jobs pass 0 as their time.
        EXPECT_FALSE(g_bNewGenDevice);
        return token;
    }
    std::unique_ptr<BackupRuns> Runs() { return RunsRecording(messages_); }
    // Checks three places: the runs' own list, the index the store loads from the folder, and the
    // files in the folder.
    void ExpectNothingStored(BackupRuns& runs) {
        EXPECT_TRUE(runs.Records().empty());
        EXPECT_TRUE(nqx::client::BackupStore(folder_).LoadIndex().records.empty());
        EXPECT_EQ(BackupFileCount(), 0u);
    }
    void ExpectPrevBackupTimeNow() {
        const int32_t written =
            ParseSettingNumber(ReadTokenSetting(DeviceContext::Instance(), L"PrevBackupTime"));
        // Allows up to 5 seconds between the run writing the time and this check.
        EXPECT_LE(std::abs(written - static_cast<int32_t>(std::time(nullptr))), 5);
    }
    // previous is in seconds. With interval "7" and previous set eight days back (now - 8 *
    // 86400), a run is due.
    void Schedule(const wchar_t* interval, int64_t previous) {
        WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
        WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", interval);
        WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", std::to_wstring(previous));
    }
    Messages messages_;
};

TEST_F(FirstGenerationBackupTest, ByHandConfirmedOnTheTokenIsStoredUnderTheTypedName) {
    Token& token = AddFirstGeneration(kNewFirmware, true);
    // Cleared first, so ExpectPrevBackupTimeNow proves this run wrote the time.
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", L"");
    auto runs = Runs();
    int listChanges = 0;
    runs->onListChanged = [&] { ++listChanges; };
    bool hintsShown = false;
    WhenDialog(IDC_BACKUP_NAME, [&](HWND dialog) {
        EXPECT_EQ(TextOf(dialog, IDC_BACKUP_NAME), L"我的Norqal备份");
        // The default name has 10 characters out of 16.
        EXPECT_EQ(TextOf(dialog, IDC_BACKUP_NAME_COUNT), L"10/16");
        TypeInto(dialog, IDC_BACKUP_NAME, L"  旅行前的备份 ");
        TypeInto(dialog, IDC_BACKUP_NOTE, L"第一代");
        // The typed name counts 9 characters: two leading spaces, six characters and one trailing
        // space. The record keeps it trimmed.
        EXPECT_EQ(TextOf(dialog, IDC_BACKUP_NAME_COUNT), L"9/16");
        EXPECT_EQ(TextOf(dialog, IDC_BACKUP_NOTE_COUNT), L"3/512");
        duitest::Pump(300);
        EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_first_generation_name").empty());
        Click(dialog, IDOK);
        // Everything inside runs while the token waits for its key.
        WhenTokenWaits(token, [&, dialog] {
            // The name gives way to the hints, and nothing ends the dialog but the token.
            duitest::Pump(200);
            hintsShown = ::IsWindowVisible(::GetDlgItem(dialog, IDC_BACKUP_STEP1)) &&
                         !::IsWindowVisible(::GetDlgItem(dialog, IDC_BACKUP_NAME));
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDCANCEL)));
            EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_first_generation_waiting").empty());
            // Enter, Escape and Alt+F4 where the keyboard sends them change nothing.
            PressLeavingKeys(dialog);
            // Checked from the dialog's own loop, once it has handled the keys.
            duitest::RunLater(
                [&, dialog] {
                    EXPECT_TRUE(::IsWindow(dialog) && ::IsWindowVisible(dialog));
                    // The key is pressed only after checking that the token is still waiting, so a
                    // key that ended the wait would fail here.
                    EXPECT_EQ(token.token->keyPress().Poll(), nqx::vtoken::KeyWaitState::kWaiting);
                    token.token->PressKey();
                },
                300);
        });
    });
    // Blocks until the run ends, while the dialog callbacks above drive it.
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);
    EXPECT_TRUE(hintsShown);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{kBackupSucceededText});
    ASSERT_EQ(runs->Records().size(), 1u);
    const tagBACKUPRECORD& record = runs->Records()[0];
    EXPECT_EQ(nqx::client::RecordText(record.name),
              "\xE6\x97\x85\xE8\xA1\x8C\xE5\x89\x8D\xE7\x9A\x84\xE5\xA4\x87\xE4\xBB\xBD");  // trimmed
    EXPECT_EQ(nqx::client::RecordText(record.note), "\xE7\xAC\xAC\xE4\xB8\x80\xE4\xBB\xA3");
    EXPECT_EQ(nqx::client::RecordText(record.firmware), "0.99.030");
    std::vector<uint8_t> blob;
    EXPECT_EQ(
        nqx::client::BackupStore(folder_).ReadBackupFile(nqx::client::RecordText(record.fileName), &blob),
        nqx::client::BackupFileStatus::kOk);
    // The stored file must hold more than 16 bytes.
    EXPECT_GT(blob.size(), 16u);
    EXPECT_EQ(nqx::client::BackupStore(folder_).LoadIndex().records.size(), 1u);
    // The list changes exactly once for one backup.
    EXPECT_EQ(listChanges, 1);
    ExpectPrevBackupTimeNow();
}

TEST_F(FirstGenerationBackupTest, OldFirmwareTakesThePowerOnPasswordOnTheTokenDuringTheWait) {
    // The password is not entered ahead of time; it is typed on the token during the wait.
    Token& token = AddFirstGeneration(kOldFirmware, false);
    auto runs = Runs();
    WhenDialog(IDC_BACKUP_NAME, [&](HWND dialog) {
        Click(dialog, IDOK);
        WhenTokenWaits(token, [&] {
            EXPECT_EQ(token.book->EnterOnToken(kPin), TOKEN_STATUS_OK);
            token.token->PressKey();
        });
    });
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);
    ASSERT_EQ(runs->Records().size(), 1u);
    // Nothing was typed, so the dialog's default name is stored.
    EXPECT_EQ(nqx::client::RecordText(runs->Records()[0].name),
              "\xE6\x88\x91\xE7\x9A\x84Norqal\xE5\xA4\x87\xE4\xBB\xBD");
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{kBackupSucceededText});
}

TEST_F(FirstGenerationBackupTest, CancelBeforeStartingShowsNothingAndASpaceNameIsRefused) {
    AddFirstGeneration(kNewFirmware, true);
    auto runs = Runs();
    std::wstring refusal;
    WhenDialog(IDC_BACKUP_NAME, [&](HWND dialog) {
        // A name of spaces alone is refused with a message box. After the box is dismissed the
        // name dialog is found again and cancelled.
        TypeInto(dialog, IDC_BACKUP_NAME, L"   ");
        Click(dialog, IDOK);
        WhenDialog(IDC_MSGBOX_TEXT, [&, dialog](HWND box) {
            refusal = TextOf(box, IDC_MSGBOX_TEXT);
            Click(box, IDOK);
            WhenDialog(IDC_BACKUP_NAME, [](HWND again) { Click(again, IDCANCEL); });
        });
    });
    // Cancelling before the start shows no result text.
    EXPECT_EQ(runs->NewBackup(), kBackupStatusNotStarted);
    EXPECT_EQ(refusal, L"请输入备份名称。");
    EXPECT_TRUE(messages_.texts.empty());
    ExpectNothingStored(*runs);
}

TEST_F(FirstGenerationBackupTest, ARunThatDoesNotCompleteStoresNothingAndSaysSo) {
    enum class Act { kCancelOnToken, kTimeOut, kUnplug, kNoPasswordOnOldFirmware };
    const struct {
        Act act;
        const char16_t* firmware;
    } cases[] = {
        {Act::kCancelOnToken, kNewFirmware},
        {Act::kTimeOut, kNewFirmware},
        {Act::kUnplug, kNewFirmware},
        {Act::kNoPasswordOnOldFirmware, kOldFirmware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.act));
        // The key timeout is 1500 ms, so kTimeOut needs no action. The password is entered ahead
        // only for kNewFirmware, because the pointer comparison matches just that array.
        Token& token =
            AddFirstGeneration(c.firmware, c.firmware == kNewFirmware, std::chrono::milliseconds(1500));
        messages_.texts.clear();
        auto runs = Runs();
        WhenDialog(IDC_BACKUP_NAME, [&](HWND dialog) {
            Click(dialog, IDOK);
            WhenTokenWaits(token, [&] {
                if (c.act == Act::kCancelOnToken) token.token->CancelOnToken();
                if (c.act == Act::kUnplug) token.token->Unplug();
                // Old firmware without the password fails even when the key is pressed.
                if (c.act == Act::kNoPasswordOnOldFirmware) token.token->PressKey();
            });
        });
        const DWORD start = ::GetTickCount();
        EXPECT_NE(runs->NewBackup(), TOKEN_STATUS_OK);
        // Each case must end within 20 seconds. Unsigned subtraction keeps the check right if the
        // tick count wraps.
        EXPECT_LT(::GetTickCount() - start, 20000u);
        EXPECT_EQ(messages_.texts, std::vector<std::wstring>{kFailedText});
        ExpectNothingStored(*runs);
        token.token->Unplug();  // the next case's token is the only one present
    }
}

TEST_F(FirstGenerationBackupTest, AnUnboundTokenRefusesAndNothingIsWritten) {
    // No flags are given here, unlike in AddFirstGeneration, and the run reports the token as not
    // bound.
    AddToken(kFirstGeneration, std::chrono::milliseconds(60000), kOldFirmware);
    OpenToken(0);
    auto runs = Runs();
    WhenDialog(IDC_BACKUP_NAME, [](HWND dialog) { Click(dialog, IDOK); });
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_BACKUP_NOT_BOUND);
    // Told why, not that the backup was cancelled or failed.
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"Norqal尚未绑定，请到Norqal网站进行设备绑定。"});
    ExpectNothingStored(*runs);
}

TEST_F(FirstGenerationBackupTest, ScheduledWithNewerFirmwareAsksFirstThenBacksUpUnseen) {
    Token& token = AddFirstGeneration(kNewFirmware, true);
    auto runs = Runs();
    const int64_t now = std::time(nullptr);

    // Due after a week: every way of saying no to the question is the same decline, reported with
    // the code -1 while the token stays (the unplug's sweep says nothing: see the main window's test).
    Schedule(L"7", now - 8 * 86400);
    const struct {
        const char* how;
        std::function<void(HWND)> decline;
    } declines[] = {
        {"取消", [](HWND question) { Click(question, IDCANCEL); }},
        {"Esc", [](HWND) { nqx::test::PostKey(VK_ESCAPE, nqx::test::KeyTarget()); }},
        {"Alt+F4", [](HWND) { nqx::test::PostAltF4(nqx::test::KeyTarget()); }},
    };
    for (const auto& d : declines) {
        SCOPED_TRACE(d.how);
        WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [&](HWND question) {
            EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_first_generation_question").empty());
            const HWND keys = nqx::test::KeyTarget();
            // Checks that the Esc and Alt+F4 keys would reach the question before declining.
            EXPECT_TRUE(keys == question || ::IsChild(question, keys)) << "the keys would go elsewhere";
            d.decline(question);
        });
        messages_.texts.clear();
        runs->ScheduledReminder(true);
        // After any decline the question is gone.
        EXPECT_EQ(DialogWith(IDC_AUTO_BACK_MSG_TEXT), nullptr);
        EXPECT_EQ(messages_.texts,
                  std::vector<std::wstring>{L"备份已取消或备份失败。\r\n错误代码：0xFFFFFFFF"});
        ExpectNothingStored(*runs);
    }

    // At every start: agreeing runs the backup without a window of its own.
    messages_.texts.clear();
    // Interval "0" with the last backup just now: the question is still asked, as at every start.
    Schedule(L"0", now);
    bool runShown = true;
    WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [&](HWND question) {
        Click(question, IDOK);
        WhenTokenWaits(token, [&] {
            // The label's dialog exists, because the lookup with false finds it, but the default
            // lookup must not return it. No old-firmware note appears either.
            runShown = DialogWith(IDC_AUTO_BACKUP_LABEL) != nullptr;
            EXPECT_NE(DialogWith(IDC_AUTO_BACKUP_LABEL, false), nullptr);
            EXPECT_EQ(DialogWith(IDC_BACKUP_SHOW_MSG_TEXT1), nullptr);
            token.token->PressKey();
        });
    });
    runs->ScheduledReminder(true);
    EXPECT_FALSE(runShown);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{kBackupSucceededText});
    ASSERT_EQ(runs->Records().size(), 1u);
    const std::string name(nqx::client::RecordText(runs->Records()[0].name));
    EXPECT_EQ(name.rfind("\xE5\xA4\x87\xE4\xBB\xBD", 0), 0u) << "备份 and the time";
    // 6 bytes of prefix followed by 14 bytes.
    EXPECT_EQ(name.size(), 6u + 14u);
    EXPECT_EQ(nqx::client::BackupStore(folder_).LoadIndex().records.size(), 1u);
    ExpectPrevBackupTimeNow();

    // Declined at every start: nothing at all.
    messages_.texts.clear();
    // Closing the question with WM_CLOSE declines it without any text.
    WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [](HWND question) { ::PostMessageW(question, WM_CLOSE, 0, 0); });
    runs->ScheduledReminder(true);
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(runs->Records().size(), 1u);

    // Without the binding there is no reminder at all.
    runs->ScheduledReminder(false);
    EXPECT_TRUE(messages_.texts.empty());
}

// A failure the token reports is shown with its code. A reminder asked for while that result is
// open (the token came back and its timer fired in the box's loop) opens no question over it.
TEST_F(FirstGenerationBackupTest, AFailedScheduledRunShowsItsCodeAndNoReminderOpensOverIt) {
    Token& token = AddFirstGeneration(kNewFirmware, true);
    auto runs = Runs();
    // Due as in the scheduled test. The token cancels the run it was asked to make.
    Schedule(L"7", std::time(nullptr) - 8 * 86400);
    WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [&](HWND question) {
        Click(question, IDOK);
        WhenTokenWaits(token, [&] { token.token->CancelOnToken(); });
    });
    bool secondQuestion = false;
    // Runs while the failure box is open: it asks for a reminder and watches for a question. The
    // question must not appear.
    messages_.whileOpen = [&] {
        WhenDialog(
            IDC_AUTO_BACK_MSG_TEXT,
            [&](HWND question) {
                secondQuestion = true;
                Click(question, IDCANCEL);
            },
            10);
        runs->ScheduledReminder(true);
        duitest::Pump(800);  // the look for a question ends
    };
    runs->ScheduledReminder(true);
    EXPECT_FALSE(secondQuestion);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"备份已取消或备份失败。\r\n错误代码：0x64050035"});
    ExpectNothingStored(*runs);
}

TEST_F(FirstGenerationBackupTest, AtTheEdgeVersionNoQuestionAndThePasswordIsAskedForFirst) {
    // The password is not entered, so the run first waits for it.
    Token& token = AddFirstGeneration(kEdgeFirmware, false);
    auto runs = Runs();
    // The power-on password is not entered: the wait for it comes first, then the key.
    WhenDialog(IDC_WAIT_LOGIN_MESSAGE, [&](HWND) {
        EXPECT_EQ(DialogWith(IDC_AUTO_BACK_MSG_TEXT), nullptr);
        EXPECT_EQ(token.book->EnterOnToken(kPin), TOKEN_STATUS_OK);
        WhenTokenWaits(token, [&] {
            // Waits past the note's delay to prove that this firmware shows no note.
            duitest::Pump(CDialog_AutoBackup::kNoteDelayMs + 500);
            EXPECT_EQ(DialogWith(IDC_BACKUP_SHOW_MSG_TEXT1), nullptr) << "no note for this firmware";
            token.token->PressKey();
        });
    });
    EXPECT_EQ(runs->RunScheduledBackupDialog(), TOKEN_STATUS_OK);
    EXPECT_EQ(runs->Records().size(), 1u);
    ExpectPrevBackupTimeNow();

    // Giving up the wait for the password ends the run before any job.
    token.token->Unplug();
    token.token->Plug();
    OpenToken(0);
    WhenDialog(IDC_WAIT_LOGIN_MESSAGE, [](HWND wait) { Click(wait, IDCANCEL); });
    EXPECT_EQ(runs->RunScheduledBackupDialog(), kBackupStatusNoLogin);
    // The run that gave up stored nothing; only the first backup remains.
    EXPECT_EQ(nqx::client::BackupStore(folder_).LoadIndex().records.size(), 1u);
}

TEST_F(FirstGenerationBackupTest, OldFirmwareShowsItsNoteAfterTwoSecondsUntilTheTokenConfirms) {
    Token& token = AddFirstGeneration(kOldFirmware, false);
    auto runs = Runs();
    bool noteEarly = true, noteLater = false;
    WhenTokenWaits(token, [&] {
        EXPECT_EQ(DialogWith(IDC_AUTO_BACK_MSG_TEXT), nullptr);
        // Read at the start of the wait: the note must not be there yet.
        noteEarly = DialogWith(IDC_BACKUP_SHOW_MSG_TEXT1) != nullptr;
        WhenDialog(IDC_BACKUP_SHOW_MSG_TEXT1, [&](HWND note) {
            noteLater = true;
            EXPECT_EQ(TextOf(note, IDC_BACKUP_SHOW_MSG_TEXT1),
                      L"数据备份需要您的授权，请在Norqal上按确定键并输入开机密码。");
            EXPECT_FALSE(nqx::test::SaveScreenshot(L"backup_first_generation_note").empty());
            EXPECT_EQ(token.book->EnterOnToken(kPin), TOKEN_STATUS_OK);
            token.token->PressKey();
        });
    });
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(runs->RunScheduledBackupDialog(), TOKEN_STATUS_OK);
    // The run can't end before the note's delay has passed, because the key is pressed only from
    // the note's callback.
    EXPECT_GE(::GetTickCount() - start, CDialog_AutoBackup::kNoteDelayMs);
    EXPECT_FALSE(noteEarly);
    EXPECT_TRUE(noteLater);
    EXPECT_EQ(DialogWith(IDC_BACKUP_SHOW_MSG_TEXT1, false), nullptr) << "closed with the run";
    EXPECT_EQ(runs->Records().size(), 1u);
}

TEST_F(FirstGenerationBackupTest, OldFirmwareRunEndingOnTheTokenKeepsNothingAndClosesItsNote) {
    enum class Act { kCancelOnToken, kTimeOut, kUnplug };
    for (Act act : {Act::kCancelOnToken, Act::kTimeOut, Act::kUnplug}) {
        SCOPED_TRACE(static_cast<int>(act));
        // Key timeout is 3000 ms, so kTimeOut needs no action while the note is shown.
        Token& token = AddFirstGeneration(kOldFirmware, false, std::chrono::milliseconds(3000));
        auto runs = Runs();
        WhenDialog(IDC_BACKUP_SHOW_MSG_TEXT1, [&](HWND) {
            if (act == Act::kCancelOnToken) token.token->CancelOnToken();
            if (act == Act::kUnplug) token.token->Unplug();
        });
        const uint32_t status = runs->RunScheduledBackupDialog();
        EXPECT_NE(status, TOKEN_STATUS_OK);
        const uint32_t expected = act == Act::kCancelOnToken ? TOKEN_STATUS_KEY_CANCELLED
                                  : act == Act::kTimeOut     ? TOKEN_STATUS_KEY_TIMEOUT
                                                             : status;
        EXPECT_EQ(status, expected);
        EXPECT_EQ(DialogWith(IDC_BACKUP_SHOW_MSG_TEXT1, false), nullptr);
        ExpectNothingStored(*runs);
        token.token->Unplug();
    }
}

TEST_F(FirstGenerationBackupTest, ATokenThatIsNotActivatedAnswersTheRunWithItsStatus) {
    // A token with these flags is not activated. No dialog is arranged, because the run answers
    // with the token's status.
    AddToken(kFirstGeneration, std::chrono::milliseconds(60000), kOldFirmware, {false, false, true});
    OpenToken(0);
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", L"");
    auto runs = Runs();
    EXPECT_EQ(runs->RunScheduledBackupDialog(), TOKEN_STATUS_NOT_ACTIVATED);
    // PrevBackupTime was cleared first and must stay empty when no backup is made.
    EXPECT_TRUE(ReadTokenSetting(DeviceContext::Instance(), L"PrevBackupTime").empty());
    ExpectNothingStored(*runs);
}

}  // namespace
