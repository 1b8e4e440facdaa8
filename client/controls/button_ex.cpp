#include "button_ex.h"

#include "client_setting.h"

BEGIN_MESSAGE_MAP(CButtonEx, CButton)
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_SETTEXT, &CButtonEx::OnSetText)
END_MESSAGE_MAP()

CButtonEx::CButtonEx()
    : m_crFill{RGB(255, 255, 255), RGB(0, 153, 255), RGB(83, 186, 254), RGB(255, 255, 255)},
      m_crText{RGB(0, 153, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(153, 153, 153)},
      m_crBorder{RGB(0, 153, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(153, 153, 153)} {
    m_font.CreatePointFont(g_clientSetting.bodyFontSize * 10, L"微软雅黑");
}

void CButtonEx::SetText(const CString& caption) {
    m_strCaption = caption;
    Invalidate(TRUE);
}

// The caption is taken from the window text once, at the first draw: without this a text set
// later ("剩余59S" on a send button) would never reach the screen.
LRESULT CButtonEx::OnSetText(WPARAM, LPARAM) {
    const LRESULT result = Default();
    m_strCaption = GetWindowText();
    Invalidate(TRUE);
    return result;
}

int CButtonEx::OnCreate(LPCREATESTRUCT cs) {
    int result = CButton::OnCreate(cs);
    SetFont(&m_font);
    return result;
}

void CButtonEx::SetCancelColours() {
    // The eight colours are the text colours (normal, hover, pressed, disabled) and the border
    // colours (normal, pressed, hover, disabled); writing them over the fills would draw black
    // text on black.
    const COLORREF colours[4] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x999999};
    for (int i = 0; i < 4; ++i) m_crText[i] = m_crBorder[i] = colours[i];
    if (m_hWnd) Invalidate(FALSE);
}

void CButtonEx::DrawItem(LPDRAWITEMSTRUCT item) {
    m_rcItem = item->rcItem;
    if (m_strCaption.IsEmpty()) m_strCaption = GetWindowText();
    CDC dc(item->hDC);
    int saved = dc.SaveDC();
    if (m_nState == kDisabled) m_nState = kNormal;
    if (!IsWindowEnabled()) m_nState = kDisabled;

    // The border table keeps hover and pressed the other way round.
    static constexpr int kBorderIndex[4] = {0, 2, 1, 3};
    int state = m_nState;
    COLORREF text = m_crText[state];
    if (m_bFlat) {
        if (m_bSelected) {
            state = kNormal;
        } else if (state != kHover) {
            state = kPressed;
        }
        dc.FillSolidRect(&m_rcItem, m_crFill[state]);
        text = m_crText[state];
    } else {
        CBrush fill(m_crFill[state]);
        CPen border(PS_SOLID, 1, m_crBorder[kBorderIndex[state]]);
        dc.SelectObject(&fill);
        dc.SelectObject(&border);
        dc.RoundRect(&m_rcItem, CPoint(5, 5));
        dc.RestoreDC(saved);
        saved = dc.SaveDC();
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(text);
    RECT r = m_rcItem;
    dc.DrawText(m_strCaption, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    dc.RestoreDC(saved);
    DrawFocusMark(item->hDC, m_rcItem, item->itemState);
}

bool CButtonEx::DrawsOnParentCanvas() const {
    return IsOwnerDrawnButton(m_hWnd);
}

void CButtonEx::DrawOnParentCanvas(CDC& dc) {
    PaintOwnerDrawnButton(m_hWnd, dc.GetSafeHdc());
}

void CButtonEx::OnLButtonDown(UINT flags, CPoint point) {
    m_bMouseDown = true;
    m_nState = kPressed;
    Invalidate(TRUE);
    CButton::OnLButtonDown(flags, point);
}

void CButtonEx::OnLButtonUp(UINT flags, CPoint point) {
    m_bMouseDown = false;
    m_nState = kNormal;
    Invalidate(TRUE);
    CButton::OnLButtonUp(flags, point);
}

void CButtonEx::OnMouseMove(UINT flags, CPoint point) {
    bool inside = ::PtInRect(&m_rcItem, point) != FALSE;
    if (inside && !m_bCaptured) {
        m_bCaptured = true;
        SetCapture();
        m_nState = m_bMouseDown ? kPressed : kHover;
        Invalidate(TRUE);
    } else if (!inside) {
        m_bCaptured = false;
        if (!m_bMouseDown) {
            ::ReleaseCapture();
            m_nState = kNormal;
            Invalidate(TRUE);
        } else if (m_nState != kNormal) {
            // The press keeps the capture, so the button still gets the release.
            m_nState = kNormal;
            Invalidate(TRUE);
        }
    }
    CButton::OnMouseMove(flags, point);
}
