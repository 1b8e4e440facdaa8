/*
 * Gives static controls a drawn look chosen by their style. Frame and rectangle styles become
 * fixed grey lines and fills, SS_BITMAP shows a picture loaded from the file the window text
 * names, and other styles draw the text in the control's font and colour. The picture is loaded at
 * paint time, once per text, guarded by imageTried_. A new text resets that guard in the bitmap
 * style; in other styles it makes the parent repaint the control's area.
 */
#include "static_ex.h"

#include "client_setting.h"
#include "premultiply.h"

BEGIN_MESSAGE_MAP(CStaticEx, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR_REFLECT()
ON_MESSAGE(WM_SETTEXT, &CStaticEx::OnSetText)
END_MESSAGE_MAP()

CStaticEx::CStaticEx() {
    // 10 points, in tenths of a point; the brush takes the settings' background colour at
    // construction.
    m_font.CreatePointFont(100, L"微软雅黑");
    m_brushBack.CreateSolidBrush(g_clientSetting.backgroundColor);
}

void CStaticEx::SetTextFont(const CString& face, int size, COLORREF color) {
    m_font.CreatePointFont(size * 10, face);
    m_crText = color;
    if (m_hWnd) Invalidate(TRUE);
}

// Answers the reflected colour message: the system's own drawing gets transparent text in the
// control's colour and font, over the settings' background brush.
HBRUSH CStaticEx::CtlColor(CDC* dc, UINT) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_crText);
    dc->SelectObject(&m_font);
    return m_brushBack;
}

// The text is drawn transparently over what lies behind and nothing is erased: a new text has the
// parent paint that part again first, or the old text would still show under it ("8/14" on "0/14").
LRESULT CStaticEx::OnSetText(WPARAM wParam, LPARAM lParam) {
    // The system static keeps no text in the bitmap style (it takes the text for a resource name),
    // yet the picture's file is named by it: the text is kept here, and the next paint loads anew.
    if ((GetStyle() & SS_TYPEMASK) == SS_BITMAP) {
        const LRESULT kept = ::DefWindowProcW(m_hWnd, WM_SETTEXT, wParam, lParam);
        // The old picture is dropped and the guard cleared, so the next paint loads the file that
        // the new text names.
        m_image.Destroy();
        imageTried_ = false;
        Invalidate(TRUE);
        return kept;
    }
    const LRESULT result = Default();
    CWnd* parent = GetParent();
    // A hidden control needs no repaint; RDW_ALLCHILDREN redraws this control as well, after the
    // parent has erased the area under it.
    if (parent && IsWindowVisible()) {
        CRect r;
        GetWindowRect(&r);
        parent->ScreenToClient(&r);
        ::RedrawWindow(parent->m_hWnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    return result;
}

void CStaticEx::LoadPicture() {
    if (imageTried_) return;
    // Set before loading, so a file that fails to load is not tried again on every paint.
    imageTried_ = true;
    // Drawn blended per pixel, which wants premultiplied colours.
    if (m_image.Load(GetWindowText()) == S_OK) PremultiplyAlpha(m_image);
}

void CStaticEx::SetPicture(const CString& path) {
    SetWindowText(path);
    LoadPicture();
    const int width = m_image.IsNull() ? 0 : m_image.GetWidth();
    const int height = m_image.IsNull() ? 0 : m_image.GetHeight();
    // The control takes the picture's size; a failed load makes it 0 by 0.
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CStaticEx::AdoptPicture(CImage picture) {
    if (picture.IsNull()) return;
    m_image = static_cast<CImage&&>(picture);
    // Marking it as tried keeps LoadPicture from replacing it with the file named by the text.
    imageTried_ = true;
}

void CStaticEx::OnPaint() {
    CPaintDC dc(this);
    PaintTo(dc);
}

void CStaticEx::PaintTo(CDC& dc) {
    // SaveDC and RestoreDC undo the mode, colour and font set here, so the caller's DC is left as
    // it was.
    int saved = dc.SaveDC();
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_crText);
    dc.SelectObject(&m_font);
    CRect r;
    GetClientRect(&r);
    DWORD style = GetStyle();
    // Every pen goes out of the DC before it is deleted.
    const auto withPen = [&dc](COLORREF color, auto draw) {
        CPen pen(PS_SOLID, 1, color);
        HGDIOBJ old = dc.SelectObject(&pen);
        draw();
        dc.SelectObject(old);
    };
    auto line = [&](int x0, int y0, int x1, int y1, COLORREF color) {
        withPen(color, [&] {
            dc.MoveTo(x0, y0);
            dc.LineTo(x1, y1);
        });
    };
    switch (style & SS_TYPEMASK) {
        case SS_BLACKRECT:
            withPen(RGB(202, 202, 202), [&] { dc.RoundRect(&r, CPoint(45, 45)); });
            break;
        case SS_GRAYRECT:
            // A grey rectangle 1 pixel wide or high is drawn as a single line; a larger one is
            // drawn only as an outline, because the null brush leaves its inside untouched.
            if (r.Width() == 1) {
                line(0, 0, 0, r.bottom, RGB(202, 202, 202));
            } else if (r.Height() == 1) {
                line(0, 0, r.right, 0, RGB(202, 202, 202));
            } else {
                withPen(RGB(202, 202, 202), [&] {
                    HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
                    dc.Rectangle(&r);
                    dc.SelectObject(oldBrush);
                });
            }
            break;
        case SS_BLACKFRAME:
            dc.FillSolidRect(&r, RGB(223, 223, 223));
            break;
        case SS_GRAYFRAME:
            line(0, 0, r.right, 0, RGB(198, 198, 198));
            line(0, 1, r.right, 1, RGB(240, 240, 240));
            // Two one-pixel lines form the top edge, and the fill starts below them at y = 2.
            dc.FillSolidRect(0, 2, r.Width(), r.Height() - 2, RGB(223, 223, 223));
            break;
        case SS_WHITEFRAME:
            line(0, 0, r.right, 0, RGB(215, 215, 215));
            line(0, 1, r.right, 1, RGB(245, 245, 245));
            dc.FillSolidRect(0, 2, r.Width(), r.Height() - 2, RGB(255, 255, 255));
            break;
        case SS_BITMAP:
            LoadPicture();
            if (!m_image.IsNull()) m_image.Draw(dc, 0, 0);
            break;
        default: {
            UINT format = DT_SINGLELINE | DT_TOP;
            if ((style & SS_TYPEMASK) == SS_CENTER) {
                format |= DT_CENTER;
            } else if ((style & SS_TYPEMASK) == SS_RIGHT) {
                format |= DT_RIGHT;
            } else {
                format |= DT_LEFT;
            }
            if (style & SS_ELLIPSISMASK) format |= DT_WORD_ELLIPSIS;
            // Without m_bOpaqueText the text is drawn straight over whatever lies behind it.
            if (m_bOpaqueText) dc.FillRect(&r, &m_brushBack);
            CString text = GetWindowText();
            dc.DrawText(text, &r, format);
            break;
        }
    }
    dc.RestoreDC(saved);
}
