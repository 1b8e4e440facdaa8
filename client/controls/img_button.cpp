/*
 * Paints an owner-drawn button from a horizontal strip of equally wide state pictures, one picked
 * by the disabled, pressed or checked, and hover state. SetImage keeps the strip and sizes the
 * window to one picture. DrawItem first paints what lies under the button: the matching piece of
 * the parent's picture, or a solid colour. It then draws the picture and the focus mark. Hover
 * comes from TrackMouseEvent: a mouse move asks for tracking, and hover and leave set the flag and
 * repaint. The tooltip window is made on the first mouse message or ToolTip() call, and text set
 * before then waits in m_tipText.
 */
#include "img_button.h"

#include "premultiply.h"

BEGIN_MESSAGE_MAP(CImgButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSEHOVER()
ON_WM_MOUSELEAVE()
ON_WM_SETCURSOR()
ON_WM_ERASEBKGND()
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CImgButton::OnReflectedClicked)
END_MESSAGE_MAP()

int CImgButton::SetImage(const CString& path, int frameCount, CImage* parentBackground, int offsetX,
                         int offsetY) {
    CImage strip;
    // With no frame count, or a file that fails to load, the strip stays empty and the other
    // overload clears the picture.
    if (frameCount > 0 && strip.Load(path) == S_OK) PremultiplyAlpha(strip);
    return SetImage(static_cast<CImage&&>(strip), frameCount, parentBackground, offsetX, offsetY);
}

int CImgButton::SetImage(CImage strip, int frameCount, CImage* parentBackground, int offsetX, int offsetY) {
    m_pParentBackground = parentBackground;
    // A frame count of zero or less drops the strip, so the division below only runs with a
    // positive divisor.
    m_image = frameCount > 0 ? static_cast<CImage&&>(strip) : CImage();
    if (!m_image.IsNull()) {
        // Sized to one frame; a window made at that size is left alone (a resize to the same size
        // still costs the system a round of position messages).
        const CSize frame(m_image.GetWidth() / frameCount, m_image.GetHeight());
        CRect rect;
        GetWindowRect(&rect);
        if (rect.Size() != frame)
            SetWindowPos(nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Without a picture the previous frame count is kept.
        m_nFrameCount = frameCount;
    }
    m_nOffsetX = offsetX;
    m_nOffsetY = offsetY;
    Invalidate(TRUE);
    return 0;
}

int StripFrame(bool disabled, bool pressedOrChecked, bool hover, int frameCount) {
    int frame = CImgButton::kFrameNormal;
    if (disabled) {
        frame = CImgButton::kFrameDisabled;
    } else if (pressedOrChecked) {
        frame = CImgButton::kFramePressed;
    } else if (hover) {
        frame = CImgButton::kFrameHover;
    }
    // A strip short of the state's picture falls back to the normal one: with 2 pictures, hover
    // (index 2) draws picture 0.
    return frame < frameCount ? frame : CImgButton::kFrameNormal;
}

void DrawStripFrame(const CImage& strip, int frame, HDC dc, const RECT& to) {
    const int width = to.right - to.left, height = to.bottom - to.top;
    if (strip.HasAlphaChannel()) {
        // Picture n starts at n times the width: picture 2 of 40-wide pictures starts at x = 80.
        strip.AlphaBlend(dc, to.left, to.top, width, height, frame * width, 0, width, height, 0xFF);
    } else {
        strip.BitBlt(dc, to.left, to.top, width, height, frame * width, 0, SRCCOPY);
    }
}

int CImgButton::FrameFor(UINT itemState) const {
    // A checked button shows its pressed picture even when it is not held down.
    return StripFrame(itemState & ODS_DISABLED, (itemState & ODS_SELECTED) || m_bChecked, m_bHover,
                      m_nFrameCount);
}

void CImgButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (m_image.IsNull()) return;
    CRect client;
    GetClientRect(&client);
    if (m_pParentBackground && !m_pParentBackground->IsNull()) {
        CRect inParent;
        GetWindowRect(&inParent);
        // The window rectangle, taken into the parent's client coordinates, locates the piece of
        // the parent's picture under the button. The offsets shift it: a button at (100, 50) with
        // offset (10, 0) copies from (90, 50).
        GetParent()->ScreenToClient(&inParent);
        m_pParentBackground->BitBlt(item->hDC, 0, 0, client.Width(), client.Height(),
                                    inParent.left - m_nOffsetX, inParent.top - m_nOffsetY, SRCCOPY);
    } else {
        CDC(item->hDC).FillSolidRect(&client, m_crBack);
    }
    DrawStripFrame(m_image, FrameFor(item->itemState), item->hDC, client);
    DrawFocusMark(item->hDC, client, item->itemState);
}

bool CImgButton::DrawsOnParentCanvas() const {
    return IsOwnerDrawnButton(m_hWnd);
}

void CImgButton::DrawOnParentCanvas(CDC& dc) {
    PaintOwnerDrawnButton(m_hWnd, dc.GetSafeHdc());
}

void CImgButton::SetChecked(bool checked) {
    m_bChecked = checked;
    if (m_hWnd) Invalidate(TRUE);
}

void CImgButton::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bTracking) {
        // Tracking is asked for once per entry with a 10 ms hover time. m_bTracking is only set
        // when the call succeeds, so a failed request is tried again on the next move.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_HOVER, m_hWnd, 10};
        m_bTracking = ::TrackMouseEvent(&track) != FALSE;
    }
    CButton::OnMouseMove(flags, point);
}

void CImgButton::OnMouseHover(UINT flags, CPoint point) {
    if (!m_bHover) m_bHover = true;
    // The hover notice ends hover tracking, so the flag is cleared and the next mouse move asks
    // again.
    m_bTracking = false;
    Invalidate(TRUE);
    CButton::OnMouseHover(flags, point);
}

void CImgButton::OnMouseLeave() {
    m_bHover = false;
    m_bTracking = false;
    Invalidate(TRUE);
    CButton::OnMouseLeave();
}

BOOL CImgButton::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
}

BOOL CImgButton::OnReflectedClicked() {
    SetFocus();
    return FALSE;  // the parent gets the click as usual
}

void CImgButton::EnsureToolTip() {
    if (m_toolTip.m_hWnd) return;
    m_toolTip.Create(this);
    // The tooltip stays inactive until it has a tool, so an empty tip never shows.
    m_toolTip.Activate(FALSE);
    if (m_tipText.IsEmpty()) return;
    CRect client;
    GetClientRect(&client);
    // The tool uses id 1 and covers the whole client area; SetToolTipText updates the same id.
    m_toolTip.AddTool(this, m_tipText, &client, 1);
    m_toolTip.Activate(TRUE);
}

CToolTipCtrl& CImgButton::ToolTip() {
    if (!m_tipText.IsEmpty()) EnsureToolTip();
    return m_toolTip;
}

BOOL CImgButton::PreTranslateMessage(MSG* msg) {
    // The tooltip is a top-level window, costly to make: it is made when the mouse first comes.
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) EnsureToolTip();
    if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(msg);
    // A double click is handed on as a second button-down, so a quick second click presses the
    // button like the first.
    if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(msg);
}

void CImgButton::SetToolTipText(const wchar_t* text) {
    // Text set before the tooltip exists is only stored; EnsureToolTip adds it when the window is
    // made.
    if (!text) return;
    m_tipText = text;
    if (!m_toolTip.m_hWnd) return;
    // A tooltip made while the text was empty has no tool yet, so one is added before its text is
    // updated.
    if (m_toolTip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_toolTip.AddTool(this, text, &client, 1);
    }
    m_toolTip.UpdateTipText(text, this, 1);
    m_toolTip.Activate(TRUE);
}
