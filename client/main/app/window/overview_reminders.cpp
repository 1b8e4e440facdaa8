#include "overview_reminders.h"

#include "backup_handler.h"
#include "bind_flow.h"
#include "client_globals.h"
#include "device_state.h"
#include "page_commands.h"
#include "page_overview.h"
#include "page_tabs.h"
#include "token_detection.h"

namespace {

// Activated, with its clock, and not locked: a token the reminders may talk about.
bool ReadyForReminders(uint32_t status1, uint32_t status2) {
    return (status1 & kStatus1Activated) && (status1 & kStatus1ClockSet) && !(status2 & kStatus2Locked);
}

}  // namespace

BEGIN_MESSAGE_MAP(OverviewReminders, CCmdTarget)
ON_COMMAND(IDC_BTN_BIND, &OverviewReminders::OnBindCommand)
END_MESSAGE_MAP()

void OverviewReminders::RefreshFirstGen() {
    uint32_t status1 = 0, status2 = 0;
    // Without an answer the binding row and both reminders stay as they are.
    if (!parts_.device.HasToken() ||
        dev_getDeviceStatus(parts_.device.Handle(), &status1, &status2, nullptr) != TOKEN_STATUS_OK)
        return;
    m_bBound = (status1 & kStatus1UserKey) != 0;
    parts_.bindingRow.ShowBinding(m_bBound);
    if (!ReadyForReminders(status1, status2)) return;
    if (m_bBound && !m_bBackupReminderDone) parts_.window.SetTimer(BackupHandler::kTimerBackupReminder, 100);
    if (!m_bBound) parts_.window.SetTimer(kTimerBindReminder, 100);
}

void OverviewReminders::ArmBackupReminder() {
    if (!parts_.detection.NewGenStart() || m_bBackupReminderArmed) return;
    parts_.window.SetTimer(BackupHandler::kTimerBackupReminder, 100);
    m_bBackupReminderArmed = true;
}

void OverviewReminders::RunBinding(int reason) {
    // A second request while a binding runs starts nothing and leaves the running one's reason.
    if (m_bindFlow.Running()) return;
    m_nBindReason = reason;
    OnBindCommand();
}

void OverviewReminders::OnBindCommand() {
    // A second command while a binding runs starts nothing; the flow ends with the tab of the
    // reason it started with.
    m_bindFlow.Start(
        parts_.window.m_hWnd, m_nBindReason,
        [this, reason = m_nBindReason](BindOutcome outcome) { ShowBindOutcome(outcome, reason); });
}

void OverviewReminders::ShowBindOutcome(BindOutcome outcome, int reason) {
    if (outcome == BindOutcome::kNone) return;
    m_bBound = outcome == BindOutcome::kBound;
    parts_.bindingRow.ShowBinding(m_bBound);
    if (!m_bBound) return;
    switch (reason) {
        case 0:
            parts_.tabs.OnTabHome();
            break;
        case 1:
            parts_.tabs.OnTabFirmware();
            break;
        case 2:
            parts_.tabs.OnTabBackup();
            break;
        default:
            break;
    }
}

void OverviewReminders::OnBindReminderTimer() {
    parts_.window.KillTimer(kTimerBindReminder);
    if (m_bBindReminder) ShowBindReminder();
}

void OverviewReminders::ShowBindReminder() {
    parts_.bindingRow.ShowBinding(false);
    if (!RunBindPrompt(parts_.window.m_hWnd, 0)) return;
    RunBinding(0);
}

bool OverviewReminders::TakeBackupReminder() {
    m_bBackupReminderDone = true;
    return m_bBound;
}

void OverviewReminders::TokenArrivedOrLeft() {
    m_bBackupReminderDone = false;
    m_bBackupReminderArmed = false;
}
