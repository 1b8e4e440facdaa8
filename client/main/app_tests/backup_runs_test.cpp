// The backup runs driven as a person would: the name typed, the key pressed on the token, the
// result confirmed; and each way a run can fail without leaving a record or a file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backup/backup_index_format.h"
#include "backup/backup_store.h"
#include "backup_runs.h"
#include "backup_schedule.h"
#include "backup_windows_fixture.h"
#include "product_popups.h"
#include "popup_fixture.h"
#include "resource.h"

namespace {

using namespace backup_test;
using DuiLib::CEditUI;
using DuiLib::CPaintManagerUI;

// Window classes the tests wait for: the name window a run by hand opens first, and the window
// that reports a finished backup.
constexpr wchar_t kNameWindow[] = L"PopupMsg_UINewBackupWnd";
constexpr wchar_t kSuccessWindow[] = L"PopupMsg_UIResetDevice";

// Each test gets the fixture's owner window, a fresh backup folder and virtual tokens numbered
// from NQ17; TearDown closes the device and stops the command runner.
class BackupRunsTest : public WindowsTest {
protected:
    // Every run made here sends its message boxes to messages_, so a test can read their texts
    // afterwards and set what each box answers.
    std::unique_ptr<BackupRuns> Runs() { return RunsRecording(messages_); }
    // Types name and note into the name window and starts; with screenshot, saves one first.
    static void NameAndStart(const std::wstring& name, const std::wstring& note, bool screenshot = false) {
        // The lambda captures name and note by value because it runs later, polled from the modal
        // loop of the run that the caller starts after this returns.
        WhenShown(kNameWindow, [=](CPaintManagerUI& pm, HWND) {
            EXPECT_TRUE(duitest::Type(pm, duitest::Find<CEditUI>(pm, L"edit_backupName"), name));
            EXPECT_TRUE(duitest::Type(pm, duitest::Find<CEditUI>(pm, L"REdit_backupNote"), note));
            if (screenshot) popups_test::ScreenshotOfPopups(L"backup_name_dialog");
            EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_start")));
        });
    }
    // Acts on the token once the key-press box is up.
    static void OnKeyBox(std::function<void()> act) {
        // The key-press box being up is the point at which the run waits on the token, so acting
        // here presses, cancels or unplugs while the wait is live.
        WhenShown(kResponseBox, [act](CPaintManagerUI&, HWND) { act(); });
    }
    Messages messages_;
};

TEST_F(BackupRunsTest, ByHandStoresTheTokensBlobUnderTheTypedNameAndShowsTheResult) {
    Token& token = AddToken();
    OpenToken(0);
    // PrevBackupTime is cleared first, so the check at the end proves that this run wrote it and
    // no earlier one did.
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", L"");
    auto runs = Runs();
    int listChanges = 0;
    runs->onListChanged = [&] { ++listChanges; };

    // The actions are scheduled before NewBackup because NewBackup blocks in modal loops, and
    // those loops run the polls in this order: name window, key box, then success window.
    NameAndStart(L"我的Norqal备份一", L"换手机之前", true);
    OnKeyBox([&] { token.token->PressKey(); });
    ClickWhenShown(kSuccessWindow, L"btn_ok");
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);

    // The store gets one record that carries the typed name, the typed note and the token's
    // serial, which is numbered from the fixture's NQ17 prefix.
    ASSERT_EQ(runs->Records().size(), 1u);
    const tagBACKUPRECORD& record = runs->Records()[0];
    EXPECT_EQ(nqx::client::RecordText(record.name),
              "\xE6\x88\x91\xE7\x9A\x84Norqal\xE5\xA4\x87\xE4\xBB\xBD\xE4\xB8\x80");
    EXPECT_EQ(nqx::client::RecordText(record.note),
              "\xE6\x8D\xA2\xE6\x89\x8B\xE6\x9C\xBA\xE4\xB9\x8B\xE5\x89\x8D");
    EXPECT_EQ(nqx::client::RecordText(record.serial), "NQ17000000000001");
    std::vector<uint8_t> blob;
    // The record's file name leads to a file the store can read back, so the index and the file on
    // disk agree.
    EXPECT_EQ(
        nqx::client::BackupStore(folder_).ReadBackupFile(nqx::client::RecordText(record.fileName), &blob),
        nqx::client::BackupFileStatus::kOk);
    EXPECT_GT(blob.size(), 16u);
    EXPECT_EQ(listChanges, 1);
    EXPECT_TRUE(messages_.texts.empty());
    // The stored backup time may differ from the clock only by the seconds the run itself took,
    // here at most 5.
    const int32_t written =
        ParseSettingNumber(ReadTokenSetting(DeviceContext::Instance(), L"PrevBackupTime"));
    EXPECT_LE(std::abs(written - static_cast<int32_t>(std::time(nullptr))), 5);
}

// A token taken out ends the run too; once the window has seen it go (the token closed, its popups
// swept) the run says nothing more: a box then would stay over the page without a token.
TEST_F(BackupRunsTest, ARunThatDoesNotCompleteWritesNothingAndSaysSo) {
    enum class Act { kCancelOnToken, kTimeOut, kUnplug, kUnplugSeenByTheWindow };
    const struct {
        Act act;
        std::vector<std::wstring> messages;
    } cases[] = {
        {Act::kCancelOnToken, {L"您已取消数据备份"}},
        {Act::kTimeOut, {L"您已取消数据备份或备份失败。"}},
        {Act::kUnplug, {L"您已取消数据备份或备份失败。"}},
        {Act::kUnplugSeenByTheWindow, {}},
    };
    // A 1500 ms key wait lets the time-out case end on its own without any action, and keeps every
    // other case well under the 20 s bound below.
    Token& token = AddToken(u"Q9-7740", std::chrono::milliseconds(1500));
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.act));
        // The unplug cases plug the token back first, because the plain unplug case leaves it out
        // for the case after it.
        if (c.act == Act::kUnplug || c.act == Act::kUnplugSeenByTheWindow) token.token->Plug();
        // The token is reopened for every case, since the last case closes the device handle the
        // way the window would.
        OpenToken(0);
        messages_.texts.clear();
        auto runs = Runs();
        NameAndStart(L"不会完成", L"");
        if (c.act == Act::kCancelOnToken) OnKeyBox([&] { token.token->CancelOnToken(); });
        if (c.act == Act::kUnplug) OnKeyBox([&] { token.token->Unplug(); });
        // This case plays the window's side of the removal: the device is closed and the popups
        // are swept, which must close at least the key-press box; after that the run may show
        // nothing.
        if (c.act == Act::kUnplugSeenByTheWindow) {
            OnKeyBox([&] {
                token.token->Unplug();
                DeviceContext::Instance().Close();
                EXPECT_GE(CloseProductPopups(), 1);
            });
        }
        // Elapsed time is checked so that a run stuck waiting on a gone or cancelled token fails
        // the test instead of hanging it.
        const DWORD start = ::GetTickCount();
        EXPECT_NE(runs->NewBackup(), TOKEN_STATUS_OK);
        EXPECT_LT(::GetTickCount() - start, 20000u);
        // Each failure gives exactly its own message, or none when the window has already seen the
        // token go.
        EXPECT_EQ(messages_.texts, c.messages);
        EXPECT_TRUE(runs->Records().empty());
        EXPECT_EQ(BackupFileCount(), 0u);
        duitest::Pump(300);  // a late reply of the job finds nothing to store
        EXPECT_TRUE(nqx::client::BackupStore(folder_).LoadIndex().records.empty());
    }
}

// The box that asks for the key press: Enter, Escape and Alt+F4 change nothing (the box and the
// token's wait stay), and the key pressed on the token then makes the backup.
TEST_F(BackupRunsTest, KeysOnTheKeyPressBoxLeaveTheBackupToTheTokensKey) {
    Token& token = AddToken();
    OpenToken(0);
    auto runs = Runs();
    bool stayed = false;
    NameAndStart(L"按键之后", L"");
    OnKeyBox([&] {
        // The key box is looked up by class so that the keys go to its focused control, which
        // PressLeavingKeys checks.
        const HWND box = ::FindWindowW(kResponseBox, nullptr);
        PressLeavingKeys(box);
        // After 300 ms, stayed records whether the box and the token's wait both outlived the
        // three keys. It is captured before PressKey, which then lets the backup finish.
        duitest::RunLater(
            [&, box] {
                stayed = ::IsWindow(box) && ::IsWindowVisible(box) &&
                         token.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting;
                token.token->PressKey();
            },
            300);
    });
    ClickWhenShown(kSuccessWindow, L"btn_ok");
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);
    duitest::Pump(400);  // a run the keys ended: the check still runs while its state lives
    EXPECT_TRUE(stayed);
    EXPECT_EQ(runs->Records().size(), 1u);
    EXPECT_TRUE(messages_.texts.empty());
}

// Only the reminder's OK agrees: Alt+F4, and the popup sweep when the token goes (WM_CLOSE), decline
// as its close button and Escape do; no backup runs.
TEST_F(BackupRunsTest, TheReminderClosedWithoutItsOKStartsNoBackup) {
    // The 1500 ms key time-out still applies in this test.
    AddToken(u"Q9-7740", std::chrono::milliseconds(1500));  // a backup started by mistake ends soon
    OpenToken(0);
    auto runs = Runs();
    const struct {
        const char* how;
        std::function<void(HWND)> close;
    } cases[] = {
        {"Alt+F4", [](HWND) { nqx::test::PostAltF4(nqx::test::KeyTarget()); }},
        {"Escape", [](HWND) { nqx::test::PostKey(VK_ESCAPE, nqx::test::KeyTarget()); }},
        {"the popup sweep", [](HWND) { EXPECT_GE(CloseProductPopups(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The close action is registered again in each case, because a WhenShown callback runs
        // only once.
        WhenShown(L"PopupMsg_UIAutoBackupHintMsg",
                  [close = c.close](CPaintManagerUI&, HWND hint) { close(hint); });
        // Every way of closing the reminder without its OK must give the declined status.
        EXPECT_EQ(runs->StartAutoBackup(false), kBackupStatusDeclined);
        duitest::Pump(200);
        EXPECT_EQ(BackupFileCount(), 0u);
        // No job may be queued, which shows that the decline stops the run before the token is
        // ever asked.
        EXPECT_EQ(g_JobQueue.GetCount(), 0) << "no backup job queued";
    }
}

TEST_F(BackupRunsTest, NameWindowRefusesAnEmptyNameAndCancelEndsTheRun) {
    AddToken();
    OpenToken(0);
    auto runs = Runs();
    WhenShown(kNameWindow, [](CPaintManagerUI& pm, HWND) {
        auto* name = duitest::Find<CEditUI>(pm, L"edit_backupName");
        // A name of spaces only counts as empty: Start leaves the window open and shows the prompt
        // in l_info.
        EXPECT_TRUE(duitest::Type(pm, name, L"   "));
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_start")));
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_info")), L"请输入备份名称");
        // Seventeen characters keep sixteen.
        EXPECT_TRUE(duitest::Type(pm, name, L"一二三四五六七八九十一二三四五六七"));
        // The field cuts the typed text to 16 characters, and typing clears the earlier prompt.
        EXPECT_EQ(duitest::Text(name).size(), 16u);
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_nameNo")), L"16/16");
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_info")), L"");
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_cancel")));
    });
    // The run returns this exact value when its name window is cancelled, and it stores nothing
    // and shows no message.
    EXPECT_EQ(runs->NewBackup(), 0x8889u);
    EXPECT_TRUE(runs->Records().empty());
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(BackupRunsTest, AFullIndexKeepsTheNewestNineHundredNinetyNine) {
    Token& token = AddToken();
    OpenToken(0);
    std::vector<tagBACKUPRECORD> full;
    // Record i gets the time 1000000 - i, so old 0 is the newest. Its file name is built from 1000
    // + i without the leading digit; for i = 5 that is "005", giving 20000101000050.auv. These
    // files exist only in the index.
    for (int i = 0; i < 999; ++i) {
        nqx::client::BackupRecordFields fields;
        fields.time = 1000000 - i;
        fields.name = L"old " + std::to_wstring(i);
        fields.fileName = "2000010100" + std::to_string(1000 + i).substr(1) + "0.auv";
        full.push_back(nqx::client::MakeBackupRecord(fields));
    }
    const std::vector<uint8_t> index = nqx::client::SerializeBackupIndex(full);
    // The index is written straight to the folder's _backup.auv before Runs() is made, so the runs
    // load 999 records at start.
    std::ofstream(std::filesystem::path(folder_ + L"\\_backup.auv"), std::ios::binary)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
    auto runs = Runs();
    ASSERT_EQ(runs->Records().size(), 999u);

    NameAndStart(L"第一千个", L"");
    OnKeyBox([&] { token.token->PressKey(); });
    // btn_close instead of btn_ok: closing the success window either way still ends the run with
    // OK.
    ClickWhenShown(kSuccessWindow, L"btn_close");
    EXPECT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);
    const auto loaded = nqx::client::BackupStore(folder_).LoadIndex();
    ASSERT_EQ(loaded.state, nqx::client::IndexState::kValid);
    // With 1000 records the oldest, old 998, is dropped. The new backup sorts first at index 0,
    // and index 998 is old 997.
    ASSERT_EQ(loaded.records.size(), 999u);
    EXPECT_EQ(nqx::client::RecordText(loaded.records[0].name),
              "\xE7\xAC\xAC\xE4\xB8\x80\xE5\x8D\x83\xE4\xB8\xAA");
    EXPECT_EQ(nqx::client::RecordText(loaded.records[998].name), "old 997");  // the oldest left
}

TEST_F(BackupRunsTest, DeleteAsksFirstAndRemovesRecordAndFile) {
    Token& token = AddToken();
    OpenToken(0);
    auto runs = Runs();
    for (const wchar_t* name : {L"较早", L"较新"}) {
        NameAndStart(name, L"");
        OnKeyBox([&] { token.token->PressKey(); });
        ClickWhenShown(kSuccessWindow, L"btn_ok");
        ASSERT_EQ(runs->NewBackup(), TOKEN_STATUS_OK);
    }
    ASSERT_EQ(runs->Records().size(), 2u);
    // Records are newest first, so index 0 is the second backup made in the loop.
    const std::string newest(nqx::client::RecordText(runs->Records()[0].fileName));

    // The first delete is answered with Cancel and must remove nothing. The second is answered
    // with OK, and both times the same question was asked.
    messages_.answer = IDCANCEL;
    EXPECT_FALSE(runs->DeleteBackup(newest));
    EXPECT_EQ(runs->Records().size(), 2u);
    messages_.answer = IDOK;
    EXPECT_TRUE(runs->DeleteBackup(newest));
    EXPECT_EQ(messages_.texts, (std::vector<std::wstring>{kDeleteBackupQuestion, kDeleteBackupQuestion}));
    ASSERT_EQ(runs->Records().size(), 1u);
    EXPECT_EQ(nqx::client::RecordText(runs->Records()[0].name), "\xE8\xBE\x83\xE6\x97\xA9");
    // The file name is widened one char at a time, which holds for the ASCII names the store gives
    // its files.
    const std::wstring file = folder_ + L"\\" + std::wstring(newest.begin(), newest.end());
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BackupRunsTest, BeforeAnUpgradeTheQuestionDecidesAndTheBackupIsNamedByItsTime) {
    Token& token = AddToken();
    OpenToken(0);
    auto runs = Runs();
    // Cancelling the question before an upgrade declines it and makes no record.
    ClickWhenShown(L"PopupMsg_UIBackupPreHintWnd", L"btn_cancelBackup");
    EXPECT_EQ(runs->StartAutoBackup(true), kBackupStatusDeclined);
    EXPECT_TRUE(runs->Records().empty());

    WhenShown(L"PopupMsg_UIBackupPreHintWnd", [](CPaintManagerUI& pm, HWND) {
        popups_test::ScreenshotOfPopups(L"backup_before_upgrade");
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_startBackup")));
    });
    OnKeyBox([&] { token.token->PressKey(); });
    EXPECT_EQ(runs->StartAutoBackup(true), TOKEN_STATUS_OK);
    ASSERT_EQ(runs->Records().size(), 1u);
    const std::string name(nqx::client::RecordText(runs->Records()[0].name));
    EXPECT_EQ(name.rfind("\xE5\xA4\x87\xE4\xBB\xBD", 0), 0u) << "备份 and the time";
    // The name is the six bytes of the prefix checked above followed by the fourteen characters of
    // the time.
    EXPECT_EQ(name.size(), 6u + 14u);
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(BackupRunsTest, ScheduleRemindsOnlyWhenDueAndReportsADeclineWithItsCode) {
    Token& token = AddToken();
    OpenToken(0);
    auto runs = Runs();
    const int64_t now = std::time(nullptr);
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"7");

    // Seven days and a minute to spare: not due, no window at all.
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", std::to_wstring(now - 7 * 86400 + 60));
    // PrevBackupTime is 60 s short of seven days, so the elapsed time is 604740 s, below the
    // 604800 s interval; the reminder stays silent.
    runs->ScheduledReminder(false);
    EXPECT_TRUE(messages_.texts.empty());
    // Due means strictly more than the interval: exactly 604800 s elapsed is not due, and 604801 s
    // is.
    EXPECT_FALSE(IsBackupDue(now, now - 7 * 86400, 7));
    EXPECT_TRUE(IsBackupDue(now, now - 7 * 86400 - 1, 7));

    // Due: the scheduled run's question comes; declining it is reported with the code -1.
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", std::to_wstring(now - 8 * 86400));
    bool asked = false;
    // The scheduled question is answered with IDCANCEL, which the run reports with the fixed code
    // shown below.
    WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [&](HWND question) {
        asked = true;
        ::PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
    });
    runs->ScheduledReminder(false);
    EXPECT_TRUE(asked);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"备份已取消或备份失败。\r\n错误代码：0xFFFFFFFF"});

    // At every start the token's own reminder: declining says nothing; agreeing backs up and shows
    // the result.
    messages_.texts.clear();
    // With interval "0" the token's own skinned reminder comes instead of the scheduled question.
    // Its opt_close declines without a message.
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"0");
    ClickWhenShown(L"PopupMsg_UIAutoBackupHintMsg", L"opt_close");
    runs->ScheduledReminder(false);
    EXPECT_TRUE(messages_.texts.empty());
    // The second time the reminder is agreed to, and it then runs a full backup: key box, key
    // press, success window.
    WhenShown(L"PopupMsg_UIAutoBackupHintMsg", [](CPaintManagerUI& pm, HWND) {
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_info1")), kReminderTitle);
        popups_test::ScreenshotOfPopups(L"backup_reminder");
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_ok")));
    });
    OnKeyBox([&] { token.token->PressKey(); });
    ClickWhenShown(kSuccessWindow, L"btn_ok");
    runs->ScheduledReminder(false);
    EXPECT_EQ(runs->Records().size(), 1u);
    EXPECT_TRUE(messages_.texts.empty());

    // Switched off: nothing.
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"true");
    runs->ScheduledReminder(false);
    EXPECT_EQ(runs->Records().size(), 1u);
}

// A backup the interval made due runs the question and the unseen run for this generation too: the
// key pressed on the token, the result in the client's message box, no window of the token's own.
TEST_F(BackupRunsTest, ADueBackupOfTheSecondGenerationRunsTheScheduledDialog) {
    Token& token = AddToken();
    OpenToken(0);
    // The default model Q9-7740 must have made this a second-generation token, because the check
    // below depends on that path.
    ASSERT_TRUE(g_bNewGenDevice);
    auto runs = Runs();
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"7");
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime",
                      std::to_wstring(std::time(nullptr) - 8 * 86400));
    bool skinnedWindowShown = false;
    // Once the question is accepted, the token's wait is the moment to look for a skinned key box.
    // None may be up, so the key is pressed without one.
    WhenDialog(IDC_AUTO_BACK_MSG_TEXT, [&](HWND question) {
        ::PostMessageW(question, WM_COMMAND, IDOK, 0);
        WhenTokenWaits(token, [&] {
            skinnedWindowShown = ::FindWindowW(kResponseBox, nullptr) != nullptr;
            token.token->PressKey();
        });
    });
    runs->ScheduledReminder(false);
    EXPECT_FALSE(skinnedWindowShown);
    // The result comes only through the recorded message box, not through the success window.
    EXPECT_EQ(::FindWindowW(kSuccessWindow, nullptr), nullptr);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{kBackupSucceededText});
    ASSERT_EQ(runs->Records().size(), 1u);
    EXPECT_EQ(nqx::client::RecordText(runs->Records()[0].name).rfind("\xE5\xA4\x87\xE4\xBB\xBD", 0), 0u);
    const int32_t written =
        ParseSettingNumber(ReadTokenSetting(DeviceContext::Instance(), L"PrevBackupTime"));
    EXPECT_LE(std::abs(written - static_cast<int32_t>(std::time(nullptr))), 5);
}

TEST_F(BackupRunsTest, AFirstGenerationTokenWithoutBindingGetsNoReminder) {
    // This model is of the first generation and has no binding set up. With interval "0" a
    // reminder would block on a window nobody clicks, so none may come.
    AddToken(u"N6E-7702");
    OpenToken(0);
    auto runs = Runs();
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"0");
    runs->ScheduledReminder(false);  // would wait for a window that is never clicked
    EXPECT_TRUE(runs->Records().empty());
}

// Each listed interval picks its own entry. Any other text, including unlisted days, non-numbers,
// empty text, negative values and values too large for an int, picks entry 1, the week.
TEST(BackupSchedule, StoredIntervalsSelectTheirEntryAndEverythingElseOneWeek) {
    const struct {
        const wchar_t* stored;
        int index;
    } cases[] = {{L"0", 0},   {L"7", 1}, {L"14", 2},  {L"30", 3}, {L"60", 4}, {L"182", 5},
                 {L"365", 6}, {L"5", 1}, {L"abc", 1}, {L"", 1},   {L"-7", 1}, {L"99999999999", 1}};
    for (const auto& c : cases) EXPECT_EQ(BackupIntervalIndex(c.stored), c.index) << c.stored;
}

}  // namespace
