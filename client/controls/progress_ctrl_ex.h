// CProgressCtrlEx: a progress bar with its own colours and its window text (optionally followed by
// the percentage) drawn over it, in the bar's text colour where it lies over the filled part. It
// also serves as a clickable panel: every left-button press sends WM_PROGRESSEX_CLICK.
#pragma once

#include "afxcmn.h"

// Sent to the grandparent (else the parent) on a left-button press: wParam = the control id.
#define WM_PROGRESSEX_CLICK (WM_USER + 30)

class CProgressCtrlEx : public CProgressCtrl {
public:
    enum Align { kAlignStart = 0, kAlignCenter = 1, kAlignEnd = 2 };

    CProgressCtrlEx() = default;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);

    // Paints into the DC as WM_PAINT does (also used to paint into a picture).
    void PaintTo(CDC& dc);
    // The text drawn over the bar: the window text, then the percentage when it is shown.
    CString GetBarText() const;

    COLORREF m_crBar = RGB(128, 128, 255);
    COLORREF m_crBack = RGB(235, 235, 235);
    COLORREF m_crText = RGB(118, 118, 118);
    COLORREF m_crTextOnBar = RGB(255, 255, 255);
    int m_nTextAlign = kAlignEnd;
    bool m_bShowPercent = true;
    HWND m_hNotifyWnd = nullptr;
    CFont m_fontVertical;
    bool m_bClickable = false;

    DECLARE_MESSAGE_MAP()
};
