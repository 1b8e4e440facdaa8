// The main window's side of the backup runs and of the settings window.
#include <cstring>

#include "action_log.h"
#include "backup_runs.h"
#include "bind_flow.h"
#include "client_globals.h"
#include "files/data_folder.h"
#include "main_dlg.h"
#include "page_backup_list.h"
#include "restore_dialog.h"
#include "settings_frame_wnd.h"

namespace {

// The backup page's three buttons run the main window's backup runs and the restore window.
class MainWindowBackupHandlers final : public BackupPageHandlers {
public:
    explicit MainWindowBackupHandlers(CNQLClientDlg& dlg) : dlg_(dlg) {}

    // Both new and delete go through the main window's BackupRuns, which is made on first use.
    void OnClickedNewBackup() override { dlg_.Backups().NewBackup(); }
    void OnClickedDeleteBackup(const tagBACKUPRECORD& record) override {
        dlg_.Backups().DeleteBackup(BoundedText(record.fileName));
    }
    // OpenDevice(FALSE) follows every restore, whatever its outcome.
    void OnClickedRestore(const tagBACKUPRECORD& record) override {
        RunRestore(&dlg_, nqx::files::DataFolder(), BoundedText(record.fileName));
        dlg_.OpenDevice(FALSE);
    }

private:
    // Stops at the first NUL, or at N bytes if there is none, so a full 8-byte field "abcdefgh"
    // gives 8 characters without reading past it.
    template <size_t N>
    static std::string BoundedText(const char (&field)[N]) {
        return std::string(field, strnlen(field, N));
    }

    CNQLClientDlg& dlg_;
};

}  // namespace

// Made on the first call with this window as owner and callback; onListChanged pushes the runs'
// records to the backup page after every change.
BackupRuns& CNQLClientDlg::Backups() {
    if (!m_backupRuns) {
        BackupRunHost host;
        host.owner = m_hWnd;
        host.callback = this;
        host.thread = g_pCommandThread;
        host.dataFolder = nqx::files::DataFolder();
        m_backupRuns = std::make_unique<BackupRuns>(std::move(host));
        m_backupRuns->onListChanged = [this] { m_backupPage.SetRecords(m_backupRuns->Records()); };
    }
    return *m_backupRuns;
}

void CNQLClientDlg::ConnectBackupPage() {
    // Owned here, so the page's pointer stays valid for as long as m_backupHandlers lives.
    m_backupHandlers = std::make_unique<MainWindowBackupHandlers>(*this);
    m_backupPage.SetHandlers(m_backupHandlers.get());
    m_upgradeBackupRuns.startAutoBackup = [this] { return Backups().StartAutoBackup(true); };
    m_upgradeBackupRuns.scheduledDialog = [this] { return Backups().RunScheduledBackupDialog(); };
    // Mode 1 records bind reason 1, and any other mode records 3. On a false prompt, m_nBindReason
    // is left unchanged.
    m_upgradeBackupRuns.bindPrompt = [this](int mode) {
        if (!RunBindPrompt(m_hWnd, mode)) return false;
        m_nBindReason = mode == 1 ? 1 : 3;
        return true;
    };
}

void CNQLClientDlg::OnSettings() {
    // A pending key wait is ended before the settings window opens.
    EndKeyWait();
    LogAction(kActionSettings);
    ShowSettingsWindow(m_hWnd);
}
