// The overview's reminders and the first generation's binding: whether the token is bound (the
// overview's binding row), the binding asked for with its reason and the tab it resumes, the
// periodic binding reminder, and the backup reminder armed for the token shown.
#pragma once

#include "afxwin.h"
#include "bind_flow.h"
#include "device_context.h"

class OverviewExtras;
class PageTabs;
class TokenDetection;

class OverviewReminders : public CCmdTarget {
public:
    // The reminders' timers run on window; they read the token device holds.
    struct Parts {
        CWnd& window;
        DeviceContext& device;
        OverviewExtras& bindingRow;  // the overview's binding row (the pages call in, never back)
        PageTabs& tabs;
        const TokenDetection& detection;
    };
    explicit OverviewReminders(const Parts& parts) : parts_(parts), m_bindFlow(parts.device) {}

    // The timer that brings the binding reminder (the backup reminder's is the backup handler's).
    static constexpr UINT_PTR kTimerBindReminder = 5;

    // The first generation's overview shown: the firmware offer, the binding row and, for a token
    // the reminders may talk about, the binding or backup reminder.
    void RefreshFirstGen();
    // The second generation's overview shown: its backup reminder, once per arrival, for a token
    // that was there at the start.
    void ArmBackupReminder();
    // The first generation's binding, asked for with its reason: 0 the reminder (home), 1 the
    // upgrade (firmware), 2 the backup tab (backup), 3 the refused upgrade.
    void RunBinding(int reason);
    // The binding asked for by the firmware's upgrade: its reason is kept for the binding it starts.
    void NoteUpgradeBinding(int mode) { m_nBindReason = mode == 1 ? 1 : 3; }
    void OnBindCommand();
    void OnBindReminderTimer();

    // The periodic binding reminder is off until the program (or a test) turns it on.
    void EnableBindReminder(bool enable) { m_bBindReminder = enable; }
    bool Bound() const { return m_bBound; }
    // Whether a binding started here has not ended yet.
    bool Binding() const { return m_bindFlow.Running(); }
    // The scheduled backup's reminder was taken for this arrival; answers whether the token is bound.
    bool TakeBackupReminder();
    bool BackupReminderDone() const { return m_bBackupReminderDone; }
    bool BackupReminderArmed() const { return m_bBackupReminderArmed; }
    // What is asked once per arrival may be asked again: a token came or went.
    void TokenArrivedOrLeft();
    // No usable token: nothing is armed.
    void Disarm() { m_bBackupReminderArmed = false; }
    // Whether the upgrade's backup was chosen for the token shown (nothing reads it yet).
    void MarkUpgradeBackup() { m_bUpgradeBackup = true; }
    void ForgetUpgradeBackup() { m_bUpgradeBackup = false; }

    DECLARE_MESSAGE_MAP()

private:
    void ShowBindReminder();
    void ShowBindOutcome(BindOutcome outcome, int reason);

    Parts parts_;
    BindFlow m_bindFlow;
    bool m_bBound = false;
    int m_nBindReason = 0;
    bool m_bBindReminder = false;
    bool m_bBackupReminderArmed = false;
    bool m_bBackupReminderDone = false;
    bool m_bUpgradeBackup = false;
};
