// CEditEx: an edit box with its own font and colours, an optional grey placeholder text (the box's
// real text while it shows), an optional white background on focus, and an optional link mode in
// which a click opens the box's web address in the browser.
#pragma once

#include "afxwin.h"

class CEditEx : public CEdit {
public:
    CEditEx();

    // Font "微软雅黑" of size * 9 tenths of a point (the face argument is not used), text colour,
    // formatting rectangle 3 pixels inside the client area at top and bottom; repaints.
    void SetTextFont(const CString& face, int size, COLORREF color);
    void SetWhiteBackground();

    // Only http and https addresses are opened; anything else could name a program or a file.
    static bool IsWebAddress(const CString& text);

    int OnCreate(LPCREATESTRUCT cs);
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);

    COLORREF m_crText;
    COLORREF m_crBack;
    COLORREF m_crPlaceholder = RGB(153, 153, 153);
    CFont m_font;
    CBrush m_brushBack;
    CString m_strPlaceholder;
    bool m_bLinkMode = false;
    bool m_bPlaceholderMode = false;
    bool m_bWhiteOnFocus = false;

    DECLARE_MESSAGE_MAP()

private:
    void SetFormattingRect();
    void OpenLink(const CString& text);
};
