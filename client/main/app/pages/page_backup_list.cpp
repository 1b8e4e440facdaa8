/*
 * Drives the backup list page. Build creates the controls and wires the list's cellText and
 * selectionChanged to CellText and ShowDetails. SetHandlers turns the three buttons' clicks into
 * calls on BackupPageHandlers, and Show reloads the index and hands its records to SetRecords.
 * records_ is the single source for the virtual list's rows, the details and the records passed to
 * the handlers, so every row index is checked against its size.
 */
#include "page_backup_list.h"

#include <cstdio>

#include "base/clock.h"
#include "client_globals.h"
#include "page_layout.h"
#include "page_texts.h"
#include "text/utf8.h"

void BackupListPage::Build(CWnd* parent, CImage* background) {
    lines[0].Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(584, 202, 1, 388), parent);
    lines[1].Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(0, 190, 900, 1), parent);
    list.Create(PageRect(20, 193, 544, 398), parent, IDC_BACKUP_LIST);
    list.cellText = [this](int row, int column) { return CellText(row, column); };
    list.selectionChanged = [this] { ShowDetails(); };

    detailTitle.Create(L"我的Norqal备份", WS_CHILD | SS_CENTER, PageRect(630, 205, 210, 20), parent);
    detailTitle.SetTextFont(kPageFace, g_clientSetting.bodyFontSize, RGB(61, 61, 61));
    const wchar_t* names[6] = {L"备份名称：",   L"密条数量：", L"密码页数量：",
                               L"Norqal版本：", L"序列号：",   L"备忘信息："};
    const int widths[5] = {260, 146, 146, 146, 146};
    // Rows sit 35 pixels apart from y = 235, so the sixth label lands at 235 + 35 * 5 = 410, the
    // top of the note field. That label has no value control, hence the break before the values.
    for (int i = 0; i < 6; ++i) {
        // Right-aligned up to the values; reaching left to the column line, so that the widest
        // ("Norqal版本：") is not cut at its start.
        labels[i].Create(names[i], WS_CHILD | SS_RIGHT, PageRect(586, 235 + 35 * i, 86, 24), parent);
        SetBodyFont(labels[i]);
        if (i == 5) break;
        values[i].Create(L"", WS_CHILD | SS_LEFTNOWORDWRAP, PageRect(680, 235 + 35 * i, widths[i], 24),
                         parent);
        SetBodyFont(values[i]);
    }
    note.Create(PageRect(680, 410, 205, 160), parent, IDC_BACKUP_NOTE);

    // Disabled until a backup is selected and the handlers are there.
    CreatePictureButtons(
        {
            {&restoreButton, L"恢复数据", PageRect(744, 570, 105, 30), IDC_BTN_RESTORE,
             L"RES\\back_restore.png", true},
            {&newButton, L"新建", PageRect(10, 162, 52, 30), IDC_BTN_NEW_BACKUP, L"RES\\backUp_add_new.png",
             true},
            {&deleteButton, L"删除", PageRect(586, 570, 157, 30), IDC_BTN_DELETE_BACKUP,
             L"RES\\back_delete.png", true},
        },
        parent, background);
    // built_ is set first because SetHandlers returns early while it is false. This call applies
    // handlers that were given before Build.
    built_ = true;
    SetHandlers(handlers_);
}

void BackupListPage::SetHandlers(BackupPageHandlers* handlers) {
    handlers_ = handlers;
    if (!built_) return;
    if (!handlers_) {
        // With no callbacks, the buttons' clicks go on to the parent window.
        newButton.onClick = deleteButton.onClick = restoreButton.onClick = nullptr;
    } else {
        newButton.onClick = [this] { handlers_->OnClickedNewBackup(); };
        // Copies: the handler may replace the records while it runs.
        deleteButton.onClick = [this] {
            const int row = SelectedRow();
            if (row < 0) return;
            // The row is scrolled into view before the handler runs.
            list.EnsureVisible(row, FALSE);
            const tagBACKUPRECORD record = records_[static_cast<size_t>(row)];
            handlers_->OnClickedDeleteBackup(record);
        };
        restoreButton.onClick = [this] {
            const int row = SelectedRow();
            if (row < 0) return;
            const tagBACKUPRECORD record = records_[static_cast<size_t>(row)];
            handlers_->OnClickedRestore(record);
        };
    }
    newButton.EnableWindow(handlers_ != nullptr);
    EnableActions(SelectedRow() >= 0);
}

void BackupListPage::Show(bool show, const std::wstring& dataFolder) {
    if (!built_) return;
    // shown_ is set before SetRecords, so that SetRecords can focus the list and ShowDetails can
    // show the note.
    shown_ = show;
    if (show) {
        // Emptied first: a failing load leaves nothing of an earlier index on the page.
        records_.clear();
        list.SetRowCount(0);
        ClearDetails();
        EnableActions(false);
        nqx::client::LoadedBackupIndex index;
        // With an empty folder, the default-constructed index is kept.
        if (!dataFolder.empty()) index = nqx::client::BackupStore(dataFolder).LoadIndex();
        loaded_ = index.state;
        SetRecords(std::move(index.records));
    }
    const int command = show ? SW_SHOW : SW_HIDE;
    for (CStaticEx& line : lines) line.ShowWindow(command);
    list.ShowWindow(command);
    detailTitle.ShowWindow(command);
    for (CStaticEx& label : labels) label.ShowWindow(command);
    for (CStaticEx& value : values) value.ShowWindow(command);
    // Showing leaves the note to ShowDetails, which shows it only when the selected backup has
    // one.
    if (!show) note.ShowWindow(SW_HIDE);
    newButton.ShowWindow(command);
    deleteButton.ShowWindow(command);
    restoreButton.ShowWindow(command);
}

void BackupListPage::SetRecords(std::vector<tagBACKUPRECORD> records) {
    records_ = std::move(records);
    if (!built_) return;
    list.SetRowCount(static_cast<int>(records_.size()));
    if (records_.empty()) {
        list.SelectRow(-1);
        EnableActions(false);
        ClearDetails();
        return;
    }
    if (shown_) list.SetFocus();
    // Row 0 is selected and its details are filled directly, without waiting for a selection
    // notification.
    list.SelectRow(0);
    ShowDetails();
}

int BackupListPage::SelectedRow() const {
    if (!built_) return -1;
    const int row = list.SelectedRow();
    // A row the list reports past the end of records_ counts as none: with 3 records, row 3 gives
    // -1.
    return row >= 0 && static_cast<size_t>(row) < records_.size() ? row : -1;
}

std::wstring BackupListPage::CellText(int row, int column) const {
    if (row < 0 || static_cast<size_t>(row) >= records_.size()) return {};
    const tagBACKUPRECORD& record = records_[static_cast<size_t>(row)];
    // Column 0 is the name. Any other column is the creation time, which is empty when it cannot
    // be converted to local time.
    if (column == 0) return nqx::text::Utf8ToWide(nqx::client::RecordText(record.name));
    nqx::LocalTime time;
    if (!nqx::ToLocalTime(record.time, &time)) return {};
    wchar_t text[32];
    // The lists' one date format: two-digit year.
    std::swprintf(text, 32, L"%02d/%02d/%02d %02d:%02d", time.year % 100, time.month, time.day, time.hour,
                  time.minute);
    return text;
}

void BackupListPage::ShowDetails() {
    const int row = SelectedRow();
    if (row < 0) {
        EnableActions(false);
        ClearDetails();
        return;
    }
    EnableActions(true);
    const BackupDetailTexts texts = BackupDetailsFor(records_[static_cast<size_t>(row)]);
    const std::wstring* shown[5] = {&texts.name, &texts.notes, &texts.items, &texts.firmware, &texts.serial};
    for (int i = 0; i < 5; ++i) SetTextRepainted(values[i], shown[i]->c_str());
    note.SetWindowText(texts.note.c_str());
    note.ShowVerticalBar(texts.noteScrollBar);
    // The note's scroll bar follows the detail texts. The field appears only while the page is
    // shown and the note is not empty.
    note.ShowWindow(shown_ && !texts.note.empty() ? SW_SHOW : SW_HIDE);
}

void BackupListPage::ClearDetails() {
    for (CStaticEx& value : values) SetTextRepainted(value, L"");
    note.SetWindowText(L"");
    note.ShowWindow(SW_HIDE);
}

void BackupListPage::EnableActions(bool selected) {
    const bool enable = selected && handlers_ != nullptr;
    deleteButton.EnableWindow(enable);
    restoreButton.EnableWindow(enable);
}
