#include "mfc/gdi.h"

#include <cstdlib>

BOOL CGdiObject::Own(HGDIOBJ object) {
    DeleteObject();
    m_hObject = object;
    return object != nullptr;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object) return FALSE;
    return Own(object);
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

namespace {

// The screen's pixels per inch (vertical), read once: it is fixed for the process, and a screen DC
// for every font made costs a trip to the display driver (windows with dozens of labels make their
// fonts one after another).
int ScreenPixelsPerInchY() {
    static const int pixels = [] {
        HDC screen = ::GetDC(nullptr);
        const int value = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        return value;
    }();
    return pixels;
}

}  // namespace

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCWSTR faceName, HDC dc) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, faceName, LF_FACESIZE);
    // Tenths of a point to logical units: points/72 of an inch at the DC's resolution. The screen
    // DC maps device units one to one (MM_TEXT).
    if (!dc) {
        lf.lfHeight = -std::abs(::MulDiv(ScreenPixelsPerInchY(), pointSizeTenths, 720));
        return CreateFontIndirect(&lf);
    }
    POINT height{0, ::MulDiv(::GetDeviceCaps(dc, LOGPIXELSY), pointSizeTenths, 720)};
    POINT origin{0, 0};
    ::DPtoLP(dc, &height, 1);
    ::DPtoLP(dc, &origin, 1);
    lf.lfHeight = -std::abs(static_cast<int>(height.y - origin.y));
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* logFont) {
    return Own(::CreateFontIndirectW(logFont));
}

int CFont::GetLogFont(LOGFONTW* logFont) const {
    return ::GetObjectW(m_hObject, sizeof(LOGFONTW), logFont);
}
