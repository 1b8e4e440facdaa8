#include "layered_dialog.h"

#include "children_on_canvas.h"
#include "win/dib_section.h"
#include "win/handles.h"
#include "premultiply.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CLayeredWindow, CWnd)
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

void CLayeredWindow::OnSetFocus(CWnd*) {
    if (m_pOwner && m_pOwner->IsWindow()) m_pOwner->SetFocus();
}

void CLayeredWindow::UpdateSkin(const CImage& image, BYTE alpha, const RECT& inner, SIZE corner) {
    int width = image.GetWidth();
    int height = image.GetHeight();
    if (width > 0 && height > 0) {
        CClientDC screen(this);
        SIZE size{width, height};
        POINT source{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
        if (image.GetBPP() == 32 && image.HasAlphaChannel()) {
            // Already premultiplied 32-bit pixels: shown as they are, without a copy.
            HDC pixels = image.GetDC();
            ::UpdateLayeredWindow(m_hWnd, screen, nullptr, &size, pixels, &source, 0, &blend, ULW_ALPHA);
            image.ReleaseDC();
        } else if (nqx::win::DibCanvas canvas(width, height); canvas.ok()) {
            image.Draw(canvas.dc(), 0, 0);
            ::UpdateLayeredWindow(m_hWnd, screen, nullptr, &size, canvas.dc(), &source, 0, &blend, ULW_ALPHA);
        }
    }
    if (::IsRectEmpty(&inner)) return;
    nqx::win::UniqueRegion whole(::CreateRectRgn(0, 0, width, height));
    nqx::win::UniqueRegion hole(
        ::CreateRoundRectRgn(inner.left, inner.top, inner.right + 1, inner.bottom + 1, corner.cx, corner.cy));
    if (!whole || !hole) return;
    ::CombineRgn(whole.get(), whole.get(), hole.get(), RGN_DIFF);
    // The window owns the region from here on.
    if (!SetWindowRgn(whole.get(), TRUE)) return;
    whole.release();
    // Wine takes a layered window's region into its surface only when the frame is recomputed;
    // without this the whole skin covers the dialog it surrounds.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BEGIN_MESSAGE_MAP(CLayeredDialog, CDialog)
ON_WM_ERASEBKGND()
ON_WM_SHOWWINDOW()
ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

CLayeredDialog::CLayeredDialog() : CDialog(IDD_LAYERED_DIALOG, nullptr) {}

void CLayeredDialog::SetLayeredSkin(const CString& path, int x, int y, int cx, int cy) {
    CImage skin;
    if (skin.Load(path) == S_OK) PremultiplyAlpha(skin);
    SetLayeredSkin(static_cast<CImage&&>(skin), x, y, cx, cy);
}

void CLayeredDialog::SetLayeredSkin(CImage skin, int x, int y, int cx, int cy) {
    constexpr DWORD kKept =
        WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() & kKept));
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, 0);

    m_imageSkin = static_cast<CImage&&>(skin);
    if (!m_imageSkin.IsNull())
        SetWindowPos(nullptr, 0, 0, m_imageSkin.GetWidth(), m_imageSkin.GetHeight(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    CRect window;
    GetWindowRect(&window);
    nqx::win::UniqueRegion clip(::CreateRoundRectRgn(x, y, x + cx + 1, y + cy + 1, 0, 0));
    if (clip && SetWindowRgn(clip.get(), FALSE)) clip.release();

    if (m_hWnd) {
        m_wndLayered.m_pOwner = this;
        // Beside a hidden dialog it stays hidden until the dialog shows (OnShowWindow): its picture
        // and region are then in place before it is first mapped, which costs far less.
        const DWORD visible = ::IsWindowVisible(m_hWnd) ? WS_VISIBLE : 0;
        m_wndLayered.CreateEx(WS_EX_LAYERED, L"STATIC", L"", WS_POPUP | visible, window, this, 0);
    }
    m_wndLayered.UpdateSkin(m_imageSkin, 0xFF, CRect(x, y, x + cx, y + cy), SIZE{0, 0});
}

void CLayeredDialog::OnDrawBackground(CDC*, int, int) {}

BOOL CLayeredDialog::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    // Composed off screen, but only over what is to be painted: the update's bounding box within
    // the window's region, not the whole skin.
    CRect box;
    const int clip = ::GetClipBox(*dc, &box);
    if (clip == ERROR || !::IntersectRect(&box, &box, &client)) return TRUE;
    const CRect opaque = OpaqueBackground();
    CRect covered, onSkin;
    ::IntersectRect(&covered, &opaque, &box);
    const CRect skin(0, 0, m_imageSkin.GetWidth(), m_imageSkin.GetHeight());
    ::IntersectRect(&onSkin, &skin, &box);
    // The children over the box are drawn on the same canvas and go to the screen in one copy with
    // it, instead of a paint each. Only for the window's own paint (not a WM_PRINT into a picture),
    // only while its DC reaches under them, and only where what reaches the screen is the whole
    // box: what is drawn there is taken out of the children's update regions.
    const bool withChildren =
        clip == SIMPLEREGION && ::WindowFromDC(*dc) == m_hWnd && !(GetStyle() & WS_CLIPCHILDREN);
    ChildrenOnCanvas children;
    if (covered == box && onSkin == box) {
        // All of it is the hook's opaque background, over a part of the skin that nobody sees
        // (the companion has a hole there): the skin's own pixels serve as the canvas. A canvas
        // of its own is fresh memory on every paint, which costs more than the drawing on it.
        HDC pixels = m_imageSkin.GetDC();
        if (pixels) {
            const int saved = ::SaveDC(pixels);
            CDC memory(pixels);
            memory.SetBkMode(TRANSPARENT);
            OnDrawBackground(&memory, client.Width(), client.Height());
            ::RestoreDC(pixels, saved);
            if (withChildren) children.Draw(m_hWnd, pixels, POINT{0, 0}, box);
            ::BitBlt(*dc, box.left, box.top, box.Width(), box.Height(), pixels, box.left, box.top, SRCCOPY);
            m_imageSkin.ReleaseDC();
            children.Validate();
            return TRUE;
        }
    }
    nqx::win::DibCanvas canvas(box.Width(), box.Height());
    if (!canvas.ok()) return TRUE;
    // The canvas takes client coordinates, as the hook draws in them.
    ::SetViewportOrgEx(canvas.dc(), -box.left, -box.top, nullptr);
    CDC memory(canvas.dc());
    memory.SetBkMode(TRANSPARENT);
    if (!m_imageSkin.IsNull() && !(covered == box)) {
        // Blending the skin per pixel is the costly part; where the background covers it anyway
        // it is left out.
        if (!opaque.IsRectEmpty())
            ::ExcludeClipRect(canvas.dc(), opaque.left, opaque.top, opaque.right, opaque.bottom);
        m_imageSkin.Draw(memory, 0, 0);
        ::SelectClipRgn(canvas.dc(), nullptr);
    }
    OnDrawBackground(&memory, client.Width(), client.Height());
    if (withChildren) children.Draw(m_hWnd, canvas.dc(), POINT{-box.left, -box.top}, box);
    ::BitBlt(*dc, box.left, box.top, box.Width(), box.Height(), memory, box.left, box.top, SRCCOPY);
    children.Validate();
    return TRUE;
}

void CLayeredDialog::OnShowWindow(BOOL show, UINT status) {
    CDialog::OnShowWindow(show, status);
    if (!m_wndLayered.m_hWnd) return;
    // A ShowWindow of the dialog maps it right after this message: the companion follows once it
    // has (OnWindowPosChanged). With the layered companion already mapped, Wine took about 20 ms
    // longer to show the dialog at the start; in this order both together take under 10.
    if (show && status == 0) return;
    m_wndLayered.ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

void CLayeredDialog::OnWindowPosChanged(WINDOWPOS* pos) {
    CDialog::OnWindowPosChanged(pos);
    if ((pos->flags & SWP_SHOWWINDOW) && m_wndLayered.m_hWnd && !m_wndLayered.IsWindowVisible())
        m_wndLayered.ShowWindow(SW_SHOWNA);
    // Showing, hiding or restacking the dialog leaves it where it was: the companion stays too
    // (moving it to where it is already costs a trip to the window server as the dialog shows).
    if ((pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) == (SWP_NOMOVE | SWP_NOSIZE)) return;
    if (m_wndLayered.m_hWnd && pos->cx >= 0 && pos->cy > 0)
        m_wndLayered.SetWindowPos(nullptr, pos->x, pos->y, pos->cx, pos->cy, SWP_NOACTIVATE | SWP_NOZORDER);
}
