// The main window's backups: the runs and the delete behind the backup page's buttons, the
// restore window they open, and the scheduled reminder's timer.
#pragma once

#include <memory>

#include "afxwin.h"
#include "page_backup_list.h"

class BackupRuns;
class DeviceContext;
class RegCallBack;

// What the backups use of the window that holds them.
class BackupHost {
public:
    virtual RegCallBack& BackupCallBack() = 0;
    // A restore ran, whatever its outcome: what the token holds may have changed, so the book's
    // lists are read again on their next look and the token's information now.
    virtual void TokenRestored() = 0;
    // The scheduled reminder is due: marks it shown for this token's arrival and answers whether
    // the token is bound.
    virtual bool TakeBackupReminder() = 0;

protected:
    ~BackupHost() = default;
};

class BackupHandler : public CCmdTarget, private BackupPageHandlers {
public:
    static constexpr UINT_PTR kTimerBackupReminder = 6;

    // owner: the owner of the runs' windows, on whose thread they run; page: the backup list.
    BackupHandler(BackupHost& host, CWnd& owner, BackupListPage& page, DeviceContext& device);
    ~BackupHandler() override;

    // The backup runs and the delete of the backup page, made on first use.
    BackupRuns& Backups();
    // Gives the backup page's buttons these runs and the restore window.
    void ConnectPage();

    void OnReminderTimer();

    DECLARE_MESSAGE_MAP()

private:
    void OnClickedNewBackup() override;
    void OnClickedDeleteBackup(const tagBACKUPRECORD& record) override;
    void OnClickedRestore(const tagBACKUPRECORD& record) override;

    BackupHost& host_;
    CWnd& owner_;
    BackupListPage& page_;
    DeviceContext& device_;
    std::unique_ptr<BackupRuns> m_backupRuns;
};
