/*
 * Creates a memory DC and bitmap matching the target, with the rectangle's top-left as the DC's
 * origin. On destruction, copies the bitmap to the same place on the target.
 */
#include "memory_dc.h"

CMemoryDC::CMemoryDC(CDC* target, const CRect& rect) : m_pDC(target), m_rect(rect) {
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(*target, rect.Width(), rect.Height());
    m_oldBitmap = SelectObject(&m_bitmap);
    // Drawing at the rectangle's coordinates lands in the bitmap.
    ::SetWindowOrgEx(m_hDC, rect.left, rect.top, nullptr);
}

CMemoryDC::~CMemoryDC() {
    m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                  SRCCOPY);
    SelectObject(m_oldBitmap);
}
