// The main window's timers and the replies of the jobs they start.
#include <cstdio>

#include "action_log.h"
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "version_check.h"

namespace {

enum TimerId : UINT_PTR {
    kTimerListRefresh = 3,
    kTimerClock = 4,
    kTimerShowItem = 7,
    kTimerIdle = 9,
};

}  // namespace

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
        case kTimerListRefresh:
        case kTimerShowItem:
            // Set by the pages of the password book, backup and firmware; one firing each.
            KillTimer(id);
            break;
        case kTimerClock:
        case kTimerIdle:
            break;
        default:
            Default();
            break;
    }
}
