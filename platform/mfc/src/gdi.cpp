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

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCWSTR faceName, HDC dc) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, faceName, LF_FACESIZE);
    HDC measure = dc ? dc : ::GetDC(nullptr);
    // Tenths of a point to logical units: points/72 of an inch at the DC's resolution.
    POINT height{0, ::MulDiv(::GetDeviceCaps(measure, LOGPIXELSY), pointSizeTenths, 720)};
    POINT origin{0, 0};
    ::DPtoLP(measure, &height, 1);
    ::DPtoLP(measure, &origin, 1);
    lf.lfHeight = -std::abs(static_cast<int>(height.y - origin.y));
    if (!dc) ::ReleaseDC(nullptr, measure);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* logFont) {
    return Own(::CreateFontIndirectW(logFont));
}

int CFont::GetLogFont(LOGFONTW* logFont) const {
    return ::GetObjectW(m_hObject, sizeof(LOGFONTW), logFont);
}
