// A 32-bit memory canvas for tests that draw into a DC and read pixels back.
#pragma once

#include <windows.h>

#include <vector>

#include "win/dib_section.h"

namespace nqx::test {

class Canvas : public win::DibCanvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) : DibCanvas(width, height) {
        const uint32_t pixel =
            uint32_t(GetRValue(fill)) << 16 | uint32_t(GetGValue(fill)) << 8 | GetBValue(fill);
        if (bits())
            for (int i = 0; i < width * height; ++i) bits()[i] = pixel;
    }
    // The colour at (x, y), alpha dropped.
    COLORREF At(int x, int y) const {
        ::GdiFlush();
        const uint32_t p = bits()[y * width() + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// What the display shows now of a rectangle of the window's client area (client coordinates), row
// by row: what a person sees there, not what the window holds.
inline std::vector<COLORREF> ShownPixels(HWND window, RECT rect) {
    POINT at{rect.left, rect.top};
    ::ClientToScreen(window, &at);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return {};
    Canvas canvas(w, h);
    HDC screen = ::GetDC(nullptr);
    ::BitBlt(canvas.dc(), 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    std::vector<COLORREF> pixels;
    pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(canvas.At(x, y));
    return pixels;
}

inline std::vector<COLORREF> ShownPixels(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return ShownPixels(window, client);
}

}  // namespace nqx::test
