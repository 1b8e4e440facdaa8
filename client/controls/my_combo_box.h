// CMyComboBox: a drop-down list with fixed text and background colours (black on white whatever
// the system colours) and no painted non-client frame.
#pragma once

#include "afxwin.h"

class CMyComboBox : public CComboBox {
public:
    CMyComboBox();

    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnSetFocus(CWnd*) { Default(); }
    void OnNcPaint() {}
    // Items are never deleted through the owner-draw path.
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}

    COLORREF m_crBack = RGB(255, 255, 255);
    COLORREF m_crText = RGB(0, 0, 0);

    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brushBack;
};
