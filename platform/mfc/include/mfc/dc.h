// Device contexts. A CDC made from a handle only borrows it; CreateCompatibleDC makes one it owns;
// CPaintDC and CClientDC take their window's DC and give it back.
#pragma once

#include <windows.h>

#include "mfc/cstring.h"
#include "mfc/geometry.h"
#include "mfc/gdi.h"

class CWnd;

class CDC : public CObject {
public:
    CDC() = default;
    explicit CDC(HDC borrowed) : m_hDC(borrowed) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    ~CDC() override;

    HDC m_hDC = nullptr;
    // The conversion lets a CDC go straight to any Win32 call that takes an HDC, as the drawing
    // members below do.
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* other);
    BOOL DeleteDC();

    // The positive level returned goes to RestoreDC; zero means the save failed. RestoreDC(-1)
    // goes back to the latest save.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    // Both return the object that was selected before, to select back.
    HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object->m_hObject); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    // TRANSPARENT leaves the background behind drawn text unpainted; OPAQUE fills it with the
    // colour from SetBkColor.
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

    void FillSolidRect(const RECT* rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    // The right and bottom edges of the rectangle are not filled.
    BOOL FillRect(const RECT* rect, CBrush* brush) { return ::FillRect(m_hDC, rect, *brush); }
    // The corner point is the width and height of the corner ellipse. The outline uses the
    // selected pen and the inside the selected brush.
    BOOL RoundRect(const RECT* rect, POINT corner) {
        return ::RoundRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom, corner.x, corner.y);
    }
    BOOL Rectangle(const RECT* rect) {
        return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    // The length is passed explicitly. With DT_CALCRECT the text is measured into rect and not
    // drawn.
    int DrawText(const CString& text, RECT* rect, UINT format) {
        return ::DrawTextW(m_hDC, text, text.GetLength(), rect, format);
    }
    CSize GetTextExtent(const CString& text) const;
    BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, cx, cy, source->m_hDC, sx, sy, rop);
    }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

private:
    bool owned_ = false;  // made by CreateCompatibleDC
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    // The window handle is kept so the DC goes back to the same window when the object is
    // destroyed.
    HWND wnd_;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND wnd_;
};
