// The main window's timers: every one the window's handlers set comes here and goes to its handler
// (the book's list and item timers and the token clock run on their own windows).
#include <cstdio>

#include "action_log.h"
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "version_check.h"

void CNQLClientDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case CloudTimers::kTimerHeartbeat:
        case CloudTimers::kTimerVersionCheck:
            m_cloudTimers.OnTimer(id);
            break;
        case BackupHandler::kTimerBackupReminder:
            m_backups.OnReminderTimer();
            break;
        case FirmwareHandler::kTimerUpgradeNote:
            m_firmware.ShowUpgradeNote();
            break;
        case OverviewReminders::kTimerBindReminder:
            m_reminders.OnBindReminderTimer();
            break;
        default:
            Default();
            break;
    }
}
