/*
 * CDC wraps an HDC, and owned_ records whether DeleteDC may free it. Only handles from
 * CreateCompatibleDC are owned; attached ones are not. CPaintDC and CClientDC take their handle
 * from BeginPaint or GetDC and hand it back in their destructors. They then Detach, so the base
 * destructor never frees it.
 */
#include "mfc/dc.h"

#include "mfc/wnd.h"

CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
    // Any previously owned DC is freed first. Because DeleteDC clears owned_, an attached handle
    // is never deleted by this object.
    DeleteDC();
    m_hDC = dc;
    return dc != nullptr;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    owned_ = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
    DeleteDC();
    // A null other makes a memory DC compatible with the screen.
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    owned_ = m_hDC != nullptr;
    return owned_;
}

BOOL CDC::DeleteDC() {
    if (owned_ && m_hDC) ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    owned_ = false;
    return TRUE;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    // ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the background colour, and
    // the old colour is restored afterwards.
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    // Width and height become right and bottom: (10, 20, 30, 5) fills {10, 20, 40, 25}.
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, color);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
}

CSize CDC::GetTextExtent(const CString& text) const {
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, text, text.GetLength(), &size);
    return CSize(size.cx, size.cy);
}

CPaintDC::CPaintDC(CWnd* wnd) : wnd_(wnd->m_hWnd) {
    m_hDC = ::BeginPaint(wnd_, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(wnd_, &m_ps);
    // EndPaint has already released the handle, so detaching keeps ~CDC from touching it.
    Detach();
}

CClientDC::CClientDC(CWnd* wnd) : wnd_(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(wnd_);
}

CClientDC::~CClientDC() {
    // GetDC can fail, so a handle is released only when one was obtained.
    if (m_hDC) ::ReleaseDC(wnd_, m_hDC);
    Detach();
}
