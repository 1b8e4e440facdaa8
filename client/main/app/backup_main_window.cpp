// The main window's side of the backup runs and of the settings window.
#include "backup_runs.h"
#include "client_globals.h"
#include "files/data_folder.h"
#include "main_dlg.h"
#include "settings_frame_wnd.h"

BackupRuns& CNQLClientDlg::Backups() {
    if (!m_backupRuns) {
        BackupRunHost host;
        host.owner = m_hWnd;
        host.callback = this;
        host.thread = g_pCommandThread;
        host.dataFolder = nqx::files::DataFolder();
        m_backupRuns = std::make_unique<BackupRuns>(std::move(host));
    }
    return *m_backupRuns;
}

void CNQLClientDlg::OnSettings() {
    ShowSettingsWindow(m_hWnd);
}
