// Pictures with 32 bits per pixel are drawn with per-pixel alpha blending, which wants each colour
// already multiplied by its alpha.
#pragma once

#include "atlimage.h"

// Blue, green and red of every pixel become value * alpha / 255; other depths are left alone.
inline void PremultiplyAlpha(CImage& image) {
    if (image.IsNull() || image.GetBPP() != 32) return;
    for (int y = 0; y < image.GetHeight(); ++y) {
        auto* pixel = static_cast<unsigned char*>(image.GetPixelAddress(0, y));
        for (int x = 0; x < image.GetWidth(); ++x, pixel += 4) {
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>(pixel[c] * pixel[3] / 255);
        }
    }
}
