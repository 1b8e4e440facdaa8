// The backup list page's own controls, each handling its notifications itself (reflected from
// the main window) and passing them on as callbacks.
#pragma once

#include <functional>
#include <string>

#include "afxcmn.h"
#include "img_button.h"
#include "list_ctrl_ex.h"

// BackupListView: the virtual list of backups, drawn by the client's skinned list: the page
// answers each cell itself (cellText), after the parent has had its say through WM_LIST_DATA.
class BackupListView : public CListCtrlEx {
public:
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void SetRowCount(int rows);
    // Selects and focuses the row (-1 clears the selection).
    void SelectRow(int row);
    int SelectedRow() const { return GetNextItem(-1, LVNI_SELECTED); }

    tagLISTCELLDATA* GetCellData(int row, int column) override;

    std::function<std::wstring(int row, int column)> cellText;
    std::function<void()> selectionChanged;

    // The same texts for whoever asks the list itself (LVM_GETITEMTEXT, accessibility).
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnItemChanged(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()
};

// A picture button that runs its callback when clicked; without one the click goes to the parent.
class PageImgButton : public CImgButton {
public:
    std::function<void()> onClick;
    BOOL OnClicked();

    DECLARE_MESSAGE_MAP()
};

// The backup's note: multi-line, read-only; its vertical scroll bar is shown only while the text
// runs over two lines.
class BackupNoteField : public CEdit {
public:
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void ShowVerticalBar(bool show);
    bool VerticalBarShown() const { return barShown_; }
    BOOL OnTextChanged();
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);

    DECLARE_MESSAGE_MAP()

private:
    bool barShown_ = false;
    CFont font_;
    CBrush white_;
};
