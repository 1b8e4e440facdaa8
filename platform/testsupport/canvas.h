// A 32-bit memory canvas for tests that draw into a DC and read pixels back.
#pragma once

#include <windows.h>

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

}  // namespace nqx::test
