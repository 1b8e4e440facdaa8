// The main window's side of the overview and backup list pages: the refreshes the page switch
// runs and the reminders the overview starts.
#include "client_globals.h"
#include "main_dlg.h"

namespace {

constexpr UINT_PTR kTimerBindReminder = 5;
constexpr UINT_PTR kTimerBackupReminder = 6;

// Activated, with its clock, and not locked: a token the reminders may talk about.
bool ReadyForReminders(uint32_t status1, uint32_t status2) {
    return (status1 & kStatus1Activated) && (status1 & kStatus1ClockSet) && !(status2 & kStatus2Locked);
}

}  // namespace

void CNQLClientDlg::RefreshFirstGenOverview() {
    if (m_device.Info().dwFlags & DEVICEINFO_INFO_VALID) QueueFirmwareList();
    uint32_t status1 = 0, status2 = 0;
    // Without an answer the binding row and both reminders stay as they are.
    if (!m_device.HasToken() ||
        dev_getDeviceStatus(m_device.Handle(), &status1, &status2, nullptr) != TOKEN_STATUS_OK)
        return;
    m_bBound = (status1 & kStatus1UserKey) != 0;
    m_pages.Extras().ShowBinding(m_bBound);
    if (!ReadyForReminders(status1, status2)) return;
    if (m_bBound && !m_bBackupReminderDone) SetTimer(kTimerBackupReminder, 100);
    if (!m_bBound) SetTimer(kTimerBindReminder, 100);
}

void CNQLClientDlg::ArmBackupReminder() {
    if (!m_detection.NewGenStart() || m_bBackupReminderArmed) return;
    SetTimer(kTimerBackupReminder, 100);
    m_bBackupReminderArmed = true;
}
