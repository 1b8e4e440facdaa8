// The backup runs of the main window: by hand from the backup page, on the schedule after the
// token was detected, and before a firmware upgrade; and the deletion of a backup. A run is one
// modal sequence on the user-interface thread: it queues the backup job on the command thread,
// waits for the key press on the token, and stores the blob and its record when the job answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/backup_record.h"
#include "backup/backup_store.h"
#include "reg_call_back.h"
#include "win/handles.h"

class DeviceContext;
class UIMsgbox;

// What a run needs of its surroundings; the main window fills it, tests give their own.
struct BackupRunHost {
    HWND owner = nullptr;             // owner of the run's windows
    RegCallBack* callback = nullptr;  // the main window's interface (backup password, texts)
    DeviceContext* device = nullptr;  // the token, whose sequence runs the backup (required)
    std::wstring dataFolder;
    // The client's message box (title, text, MB_OK or MB_OKCANCEL); answers IDOK or IDCANCEL.
    // Empty: CDialog_MsgBox owned by owner.
    std::function<int(const std::wstring& title, const std::wstring& text, UINT type)> message;
};

inline constexpr uint32_t kBackupStatusStoreFailed = 0x64058001u;
// The person said no before the run: the question's 取消, Esc, Alt+F4, or its sweep as the token went.
inline constexpr uint32_t kBackupStatusDeclined = 0xFFFFFFFFu;
inline constexpr wchar_t kBackupPressKeyText[] = L"请在Norqal上按【ok】键，进行备份";
inline constexpr wchar_t kBackupCancelledText[] = L"您已取消数据备份";
inline constexpr wchar_t kBackupSucceededText[] = L"备份成功。\r\n请在Norqal上查看备份密码，并牢记。";
inline constexpr wchar_t kDeleteBackupQuestion[] = L"你希望删除此备份吗 ？";
inline constexpr wchar_t kReminderTitle[] = L"Norqix提醒您，您已很长时间未备份数据；";
inline constexpr wchar_t kReminderText[] = L"是否现在备份？";

class BackupRuns {
public:
    explicit BackupRuns(BackupRunHost host);
    ~BackupRuns();
    BackupRuns(const BackupRuns&) = delete;
    BackupRuns& operator=(const BackupRuns&) = delete;

    // Command 1000, the new-backup button of the backup page: name and note, the key press on the
    // token, the stored backup, the result. Returns the run's final status (0x90009000 once the
    // backup is stored; 0x64058001 when it could not be stored). A first-generation token runs it
    // in CDlgBackup, which answers 0x8889 when closed before it started.
    uint32_t NewBackup();

    // Command 1001, the delete button: asks, then takes the record out of the index and deletes
    // its file. True when the record is gone; Records() then holds the list as written.
    bool DeleteBackup(const std::string& fileName);

    // The scheduled or before-upgrade run: asks first (the reminder, or before an upgrade the
    // question for firmware above the oldest one), then backs up with automatic name and note and
    // writes PrevBackupTime. Returns 0x90009000 or 1 when stored, -1 when the user declined,
    // 0x66096405 for a token that is not activated, else the key press's status. started is called
    // once the user has agreed, as the backup begins.
    uint32_t StartAutoBackup(bool beforeUpgrade, const std::function<void()>& started = {});

    // The first generation's scheduled or before-upgrade run: asks first when the firmware is newer
    // than the oldest one, then runs the backup unseen and writes PrevBackupTime once it is stored.
    // Returns 0x90009000, -1 when the user declined, 0x66096405 for a token that is not activated,
    // 0x6405D00B when the power-on password was not entered, else the job's or the store's status.
    // started as for StartAutoBackup.
    uint32_t RunScheduledBackupDialog(const std::function<void()>& started = {});

    // Timer 6, once after the token was detected: the reminder when IsAutoBackup is on and the
    // interval has passed. bound: the first generation's binding to the cloud account. A decline
    // shows nothing, nor does a result for a token that went during the run; called while a run is
    // open (Running()), it does nothing.
    void ScheduledReminder(bool bound);

    // Whether a run, its question or its result is open now: its modal loop runs what comes
    // meanwhile, and a reminder then would open over it.
    bool Running() const { return running_ > 0; }

    // The list as this window last loaded or wrote it, newest first.
    const std::vector<tagBACKUPRECORD>& Records() const { return records_; }
    void ReloadRecords();

    // Called after every change of the list (a backup stored, one deleted): the page refreshes.
    std::function<void()> onListChanged;

private:
    static LRESULT CALLBACK ReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnBackupReply(WPARAM record, uint32_t status);
    uint32_t NewBackupFirstGeneration();
    uint32_t RunJob();
    bool Store(const uint8_t* data, uint32_t length);
    void WritePrevBackupTime();
    int Message(const std::wstring& text, UINT type = MB_OK);

    // Counts a run as open for its lifetime.
    class OpenRun {
    public:
        explicit OpenRun(BackupRuns& runs) : runs_(runs) { ++runs_.running_; }
        ~OpenRun() { --runs_.running_; }
        OpenRun(const OpenRun&) = delete;
        OpenRun& operator=(const OpenRun&) = delete;

    private:
        BackupRuns& runs_;
    };

    BackupRunHost host_;
    nqx::win::UniqueWindow reply_;
    std::vector<tagBACKUPRECORD> records_;
    bool automatic_ = false;
    std::wstring name_, note_;
    int32_t run_ = 0;  // the tag of the current run's job
    bool replied_ = false;
    uint32_t replyStatus_ = 0;
    bool stored_ = false;
    UIMsgbox* progress_ = nullptr;
    int running_ = 0;
};

// What the backup record takes from the open token's information.
nqx::client::BackupTokenInfo OpenTokenBackupInfo(const DeviceContext& device);

// The per-token settings of the schedule, under the open token's serial number. Without an open
// token there is none to keep them for: nothing is read (empty) and nothing written.
std::wstring ReadTokenSetting(const DeviceContext& device, const wchar_t* key);
void WriteTokenSetting(const DeviceContext& device, const wchar_t* key, const std::wstring& value);
