// CMyComboBox: a drop-down list with fixed text and background colours (black on white whatever
// the system colours) and no painted non-client frame.
#pragma once

#include "afxwin.h"

#include <commctrl.h>

class CMyComboBox : public CComboBox {
public:
    CMyComboBox();

    // Colours of the drop-down list and the edit field (sent by the combo box's own children).
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    // Colours of the selection field, which the combo box asks its parent for.
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    void OnSetFocus(CWnd*) { Default(); }
    void OnNcPaint() {}
    // Items are never deleted through the owner-draw path.
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}

    COLORREF m_crBack = RGB(255, 255, 255);
    COLORREF m_crText = RGB(0, 0, 0);

    DECLARE_MESSAGE_MAP()

private:
    HBRUSH BackBrush();

    CBrush m_brushBack;
    COLORREF m_brushColor = CLR_NONE;
};
