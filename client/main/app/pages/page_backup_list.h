// Page 2: the local backups of the token from the backup index, newest first, with the details
// of the selected one and the buttons to make, delete and restore a backup. The page reloads the
// index from the data folder on every entry; the handlers update it after they change the index.
#pragma once

#include <string>
#include <vector>

#include "atlimage.h"
#include "backup/backup_store.h"
#include "page_backup_controls.h"
#include "static_ex.h"

enum BackupPageId : UINT {
    IDC_BACKUP_LIST = 1057,
    IDC_BACKUP_NOTE = 1043,
    IDC_BTN_RESTORE = 1054,
    IDC_BTN_NEW_BACKUP = 1000,
    IDC_BTN_DELETE_BACKUP = 1001,
};

// What the page's buttons run: the manual backup, the delete with its question, and the restore.
// The record is a copy of the selected row's; a handler that changes the index hands the index it
// wrote back through BackupListPage::SetRecords.
class BackupPageHandlers {
public:
    virtual ~BackupPageHandlers() = default;
    virtual void OnClickedNewBackup() = 0;
    virtual void OnClickedDeleteBackup(const tagBACKUPRECORD& record) = 0;
    virtual void OnClickedRestore(const tagBACKUPRECORD& record) = 0;
};

class BackupListPage {
public:
    void Build(CWnd* parent, CImage* background);
    // Without handlers the three buttons stay disabled.
    void SetHandlers(BackupPageHandlers* handlers);

    // Entering the page reloads the index from `dataFolder`; leaving it only hides the controls.
    void Show(bool show, const std::wstring& dataFolder);
    // The list after a handler changed the index: row 0 selected and focused, or, with no records
    // left, the delete and restore buttons disabled and the details emptied.
    void SetRecords(std::vector<tagBACKUPRECORD> records);

    const std::vector<tagBACKUPRECORD>& Records() const { return records_; }
    nqx::client::IndexState LoadedState() const { return loaded_; }
    int SelectedRow() const;
    // The list's cell: the backup's name, or its creation time in local time ("%02d/%02d/%02d %02d:%02d",
    // two-digit year).
    std::wstring CellText(int row, int column) const;

    CStaticEx lines[2];
    BackupListView list;
    CStaticEx detailTitle;
    CStaticEx labels[6];
    CStaticEx values[5];  // name, notes, password items, firmware, serial number
    BackupNoteField note;
    PageImgButton newButton, deleteButton, restoreButton;

private:
    void ShowDetails();
    void ClearDetails();
    void EnableActions(bool selected);

    BackupPageHandlers* handlers_ = nullptr;
    std::vector<tagBACKUPRECORD> records_;
    nqx::client::IndexState loaded_ = nqx::client::IndexState::kMissing;
    bool built_ = false;
    bool shown_ = false;
};
