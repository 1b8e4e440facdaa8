// CSkinHeaderCtrl: the list's header, 40 pixels high, painted white with grey text; its columns
// cannot be resized and it shows no resize cursor.
#pragma once

#include "afxcmn.h"

class CSkinHeaderCtrl : public CHeaderCtrl {
public:
    static constexpr int kHeight = 40;
    static constexpr COLORREF kTextColor = RGB(61, 61, 61);

    // The point font of the list font size of the client settings.
    CSkinHeaderCtrl();

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }
    LRESULT OnLayout(WPARAM, LPARAM lParam);

    // Paints into the DC as WM_PAINT does.
    void PaintTo(CDC& dc);

    CFont m_font;

    DECLARE_MESSAGE_MAP()
};
