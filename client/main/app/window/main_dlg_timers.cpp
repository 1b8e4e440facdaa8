// The main window's timers that no handler takes itself. The heartbeat and the version check
// (CloudTimers) and the backup reminder (BackupHandler) never come here: their handlers stand
// before this entry in the window's message map and take their WM_TIMER first. The book's list and
// item timers and the token clock run on their own windows.
#include "main_dlg.h"

void CNQLClientDlg::OnTimer(UINT_PTR id) {
    switch (id) {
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
