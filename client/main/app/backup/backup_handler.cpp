#include "backup_handler.h"

#include <cstring>
#include <string>

#include "backup_runs.h"
#include "client_globals.h"
#include "device_context.h"
#include "files/data_folder.h"
#include "restore_dialog.h"

namespace {

template <size_t N>
std::string BoundedText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

BEGIN_MESSAGE_MAP(BackupHandler, CCmdTarget)
if (message == WM_TIMER && wParam == kTimerBackupReminder) {
    OnReminderTimer();
    return TRUE;
}
END_MESSAGE_MAP()

BackupHandler::BackupHandler(BackupHost& host, CWnd& owner, BackupListPage& page, DeviceContext& device)
    : host_(host), owner_(owner), page_(page), device_(device) {}

BackupHandler::~BackupHandler() = default;

BackupRuns& BackupHandler::Backups() {
    if (!m_backupRuns) {
        BackupRunHost run;
        run.owner = owner_.m_hWnd;
        run.callback = &host_.BackupCallBack();
        run.device = &device_;
        run.dataFolder = nqx::files::DataFolder();
        m_backupRuns = std::make_unique<BackupRuns>(std::move(run));
        m_backupRuns->onListChanged = [this] { page_.SetRecords(m_backupRuns->Records()); };
    }
    return *m_backupRuns;
}

void BackupHandler::ConnectPage() {
    page_.SetHandlers(this);
}

void BackupHandler::OnReminderTimer() {
    // A token that came back while a run of the backups or its result is still open: the reminder
    // would open over it, and the first box's end would hand the focus to neither. The timer comes
    // again until that run has ended.
    if (m_backupRuns && m_backupRuns->Running()) return;
    owner_.KillTimer(kTimerBackupReminder);
    // Once per token arrival; marked before the question, which runs a modal loop in which the
    // home page may be entered again.
    const bool bound = host_.TakeBackupReminder();
    Backups().ScheduledReminder(bound);
}

void BackupHandler::OnClickedNewBackup() {
    Backups().NewBackup();
}

void BackupHandler::OnClickedDeleteBackup(const tagBACKUPRECORD& record) {
    Backups().DeleteBackup(BoundedText(record.fileName));
}

void BackupHandler::OnClickedRestore(const tagBACKUPRECORD& record) {
    RunRestore(device_, &owner_, nqx::files::DataFolder(), BoundedText(record.fileName));
    host_.TokenRestored();
}
