/*
 * Wraps three MFC controls so each answers its own reflected notifications. The virtual backup
 * list asks cellText for every text and calls selectionChanged when a selection flips. The picture
 * button runs onClick, and the note edit keeps its scroll bar and colours. The owner sets the
 * callbacks after Create.
 */
#include "page_backup_controls.h"

#include <string>

#include "page_layout.h"

BEGIN_MESSAGE_MAP(BackupListView, CListCtrlEx)
ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &BackupListView::OnGetDispInfo)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &BackupListView::OnItemChanged)
END_MESSAGE_MAP()

BOOL BackupListView::Create(const RECT& rect, CWnd* parent, UINT id) {
    // LVS_OWNERDATA keeps no rows in the control, only a count, and asks for texts cell by cell.
    // One row at a time can be selected, and rows are drawn by the owner at a fixed height.
    const DWORD style = WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                        LVS_OWNERDATA | LVS_OWNERDRAWFIXED;
    if (!CListCtrlEx::Create(style, rect, parent, id)) return FALSE;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    InsertColumn(0, L"标题", LVCFMT_LEFT, 405);
    InsertColumn(1, L"创建日期", LVCFMT_LEFT, 120);
    return TRUE;
}

void BackupListView::SetRowCount(int rows) {
    SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(rows < 0 ? 0 : rows), 0);
}

void BackupListView::SelectRow(int row) {
    if (row < 0) {
        // Index -1 applies the state change to every row, so all rows lose selection and focus.
        SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessage(LVM_SETSELECTIONMARK, 0, row);
    EnsureVisible(row, FALSE);
}

tagLISTCELLDATA* BackupListView::GetCellData(int row, int column) {
    tagLISTCELLDATA* cell = CListCtrlEx::GetCellData(row, column);
    if (cellText) cell->text = cellText(row, column).c_str();
    return cell;
}

void BackupListView::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    *result = 0;
    // Nothing is written when no text is asked for or there is no buffer. Otherwise lstrcpynW cuts
    // the text to cchTextMax - 1 units and ends it with a NUL, so a 5-unit buffer gets the first
    // 4.
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
    const std::wstring text = cellText ? cellText(info->item.iItem, info->item.iSubItem) : std::wstring();
    lstrcpynW(info->item.pszText, text.c_str(), info->item.cchTextMax);
}

void BackupListView::OnItemChanged(NMHDR* header, LRESULT* result) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    *result = 0;
    // Owner-data lists report a change of every row as row -1.
    if (change->iItem != -1 && !(change->uChanged & LVIF_STATE)) return;
    // Only a flip of the selected bit reaches the callback. A change of focus alone XORs to no
    // LVIS_SELECTED and returns here, while row -1 always passes.
    if (((change->uOldState ^ change->uNewState) & LVIS_SELECTED) == 0 && change->iItem != -1) return;
    if (selectionChanged) selectionChanged();
}

BEGIN_MESSAGE_MAP(PageImgButton, CImgButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &PageImgButton::OnClicked)
END_MESSAGE_MAP()

BOOL PageImgButton::OnClicked() {
    // Returning FALSE lets the reflected BN_CLICKED go on to the parent; TRUE keeps it here.
    if (!onClick) return FALSE;
    SetFocus();
    // A copy: the callback may replace this button's callback while it runs.
    const std::function<void()> run = onClick;
    run();
    return TRUE;
}

BEGIN_MESSAGE_MAP(BackupNoteField, CEdit)
ON_CONTROL_REFLECT_EX(EN_CHANGE, &BackupNoteField::OnTextChanged)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

BOOL BackupNoteField::Create(const RECT& rect, CWnd* parent, UINT id) {
    const DWORD style = WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
    if (!CEdit::Create(style, rect, parent, id)) return FALSE;
    LimitText(512);
    // CreatePointFont takes tenths of a point, hence the factor of ten.
    font_.CreatePointFont(g_clientSetting.bodyFontSize * 10, kPageFace);
    SetFont(&font_);
    white_.CreateSolidBrush(RGB(255, 255, 255));
    ShowVerticalBar(false);
    return TRUE;
}

void BackupNoteField::ShowVerticalBar(bool show) {
    barShown_ = show;
    ::ShowScrollBar(m_hWnd, SB_VERT, show);
}

HBRUSH BackupNoteField::CtlColor(CDC* dc, UINT) {
    // Read-only, yet drawn like the page rather than greyed out.
    dc->SetBkColor(RGB(255, 255, 255));
    dc->SetTextColor(g_clientSetting.bodyColor);
    return white_;
}

BOOL BackupNoteField::OnTextChanged() {
    // Above two lines the bar appears. Returning FALSE lets the parent see EN_CHANGE too.
    ShowVerticalBar(GetLineCount() > 2);
    return FALSE;
}
