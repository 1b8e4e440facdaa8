// CPoint, CSize and CRect: the Win32 POINT, SIZE and RECT with the members the client uses.
#pragma once

#include <windows.h>

// Deriving from POINT lets a CPoint pass wherever the API wants a POINT or a pointer to one, with
// no conversion.
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
    CPoint(POINT p) : POINT(p) {}
};

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int w, int h) : SIZE{w, h} {}
    bool operator==(const SIZE& s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(const SIZE& s) const { return !(*this == s); }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // The point (10,20) with the size (30,40) gives the rect (10,20,40,60).
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    // Right and bottom lie outside the rect, so (0,0,10,10) is 10 wide. The width is negative when
    // left exceeds right.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the fraction, so (0,0,5,5) gives the centre (2,2).
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // True when the width or the height is zero or negative.
    bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
    // The left and top edges count as inside and the right and bottom edges do not: (0,0,10,10)
    // holds (0,0) but not (10,5).
    bool PtInRect(POINT p) const { return ::PtInRect(this, p) != FALSE; }
    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    void SetRectEmpty() { ::SetRectEmpty(this); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    // Moves each side inward, so DeflateRect(2,3) turns (0,0,10,10) into (2,3,8,7).
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != FALSE; }
};
