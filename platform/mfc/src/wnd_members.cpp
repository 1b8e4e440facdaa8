// The CWnd members that take more than one Win32 call.
#include "mfc/wnd.h"

#include <algorithm>

#include "mfc/app.h"

void CWnd::GetWindowText(CString& text) const {
    text = GetWindowText();
}

// Asks for the length first, then reads into a buffer one longer to hold the terminator. An empty
// text gives an empty string without touching a buffer. ReleaseBuffer takes the length from the
// terminator, so a text that shrinks between the two calls still comes out right.
CString CWnd::GetWindowText() const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    CString text;
    if (length > 0) {
        wchar_t* buffer = text.GetBuffer(length + 1);
        ::GetWindowTextW(m_hWnd, buffer, length + 1);
        text.ReleaseBuffer();
    }
    return text;
}

void CWnd::ClientToScreen(LPRECT rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ScreenToClient(LPRECT rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

namespace {
// Remove is applied before add, so style 0x5 with remove 0x4 and add 0x2 gives 0x3. When the bits
// are already as asked, it returns FALSE without touching the window. With swpFlags, a
// SetWindowPos that neither moves, sizes, reorders nor activates is issued, for example to pass
// SWP_FRAMECHANGED.
BOOL ChangeStyle(HWND wnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(wnd, index));
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongPtrW(wnd, index, static_cast<LONG_PTR>(changed));
    if (swpFlags)
        ::SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ChangeStyle(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    return ChangeStyle(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

// Centres over the owner, else over the parent for a child, else over the work area; a hidden or
// minimised window counts as none. A 200 by 100 window over an owner at (100,100)-(500,400) goes
// to (200,200).
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT self{}, area{};
    ::GetWindowRect(m_hWnd, &self);
    HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (!around && (GetStyle() & WS_CHILD)) around = ::GetParent(m_hWnd);
    RECT screen{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    if (around && ::IsWindowVisible(around) && !::IsIconic(around)) {
        ::GetWindowRect(around, &area);
    } else {
        area = screen;
    }
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    if (!(GetStyle() & WS_CHILD)) {
        // A window centred over an owner near the edge stays on the screen, its top-left corner first.
        x = std::max(static_cast<int>(screen.left), std::min(x, static_cast<int>(screen.right) - width));
        y = std::max(static_cast<int>(screen.top), std::min(y, static_cast<int>(screen.bottom) - height));
    }
    // A child is placed in its parent's client coordinates, which SetWindowPos expects for child
    // windows.
    if (GetStyle() & WS_CHILD) {
        POINT p{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    // A null caption falls back to the application name.
    if (!caption) caption = AfxGetAppName();
    return ::MessageBoxW(m_hWnd, text, caption, type);
}
