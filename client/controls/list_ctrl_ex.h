// CListCtrlEx: the client's owner-drawn report list. Before drawing a cell it asks its parent to
// fill a draw record (WM_LIST_DATA) and draws what the record then says; 40-pixel rows, a hot
// row under the mouse, link cells that tell the parent when clicked, flicker-free painting.
#pragma once

#include <memory>

#include "afxcmn.h"
#include "atlimage.h"
#include "skin_header_ctrl.h"

// Sent to the parent for every cell before it is drawn: wParam = the list's window,
// lParam = the tagLISTCELLDATA to fill.
#define WM_LIST_DATA (WM_USER + 100)
// Sent to the parent on a left click in a link cell: wParam = row, lParam = column.
#define WM_LIST_LINK_CLICK (WM_USER + 21)

// The draw record of one cell, reset to these defaults before every cell; the parent may change
// any field. Defaults marked "setting" come from the client settings.
struct tagLISTCELLDATA {
    CString text;              // "&" is shown literally
    bool noSelection = false;  // the cell ignores the row's selection
    bool checked = true;       // check-box image state (no image is loaded: not drawn)
    bool bold = false;         // weight 700
    bool italic = false;
    UINT format = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;  // plus the column's alignment
    int fontSize = 0;                                            // points; setting
    wchar_t face[32] = L"微软雅黑";
    bool link = false;     // normal text colour, transparent, click notifies the parent
    int progressMax = -1;  // a progress cell when positive
    int progressValue = 0;
    COLORREF progressColor = CLR_DEFAULT;
    COLORREF progressTextColor = CLR_DEFAULT;
    int progressFrame = 10;
    COLORREF textColor = CLR_DEFAULT;  // setting; CLR_DEFAULT: COLOR_WINDOWTEXT
    COLORREF backColor = RGB(255, 255, 255);
    COLORREF extraColor = RGB(204, 204, 204);  // not read by the list
    COLORREF hotBackColor = RGB(242, 242, 242);
    COLORREF hotTextColor = CLR_DEFAULT;  // setting; CLR_DEFAULT: COLOR_HOTLIGHT
    COLORREF selectedTextColor = RGB(255, 255, 255);
    COLORREF selectedBackColor = RGB(0, 153, 255);    // focused; CLR_DEFAULT: COLOR_HIGHLIGHT
    COLORREF selectedBackColorNoFocus = CLR_DEFAULT;  // setting; CLR_DEFAULT: COLOR_BTNFACE
    int row = 0;                                      // set by the list
    int column = 0;
    bool selected = false;  // set by the list
    bool hot = false;       // set by the list: the control's hot item
};

class CListCtrlEx : public CListCtrl {
public:
    static constexpr int kRowHeight = 40;

    CListCtrlEx();
    ~CListCtrlEx() override;

    // A list bound to a dialog template's control (DDX_Control, SubclassDlgItem) skins its
    // header at its first message; a created one in WM_CREATE.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    // The draw record of a cell as the parent fills it; valid until the next query.
    virtual tagLISTCELLDATA* GetCellData(int row, int column);
    void MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = kRowHeight; }

    int OnCreate(LPCREATESTRUCT cs);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The row under the mouse, -1 for none.
    int GetHotRow() const { return m_nHotRow; }
    CSkinHeaderCtrl& GetSkinHeader() { return m_header; }

    CSkinHeaderCtrl m_header;
    CImage m_checkImage;

    DECLARE_MESSAGE_MAP()

protected:
    void DrawCell(CDC& dc, const tagLISTCELLDATA& cell);
    void SkinHeader();

    std::unique_ptr<tagLISTCELLDATA> m_cell;
    int m_nHotRow = -1;
    bool m_bTracking = false;
    int m_nOtherRow = -1;
    HIMAGELIST m_rowHeight = nullptr;  // a 1 x 40 image list that holds the rows at 40 pixels
};
