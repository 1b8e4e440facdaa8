// 32-bit top-down DIB sections: the canvas for drawing with alpha and for reading pixels back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win/handles.h"

namespace nqx::win {

// A 32-bit top-down DIB section of width x height pixels (BGRA, rows of `width` pixels, zeroed).
// The bitmap is null on failure; *bits then stays null.
inline UniqueBitmap CreateDib32(HDC compatible, int width, int height, uint32_t** bits) {
    *bits = nullptr;
    if (width <= 0 || height <= 0) return UniqueBitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(compatible, &info, DIB_RGB_COLORS, &raw, nullptr, 0));
    if (bitmap) *bits = static_cast<uint32_t*>(raw);
    return bitmap;
}

// A 32-bit DIB section selected into a memory DC for its lifetime.
class DibCanvas {
public:
    DibCanvas(int width, int height, HDC compatible = nullptr) : width_(width), height_(height) {
        bitmap_ = CreateDib32(compatible, width, height, &bits_);
        dc_.reset(::CreateCompatibleDC(compatible));
        if (bitmap_ && dc_) old_ = ::SelectObject(dc_.get(), bitmap_.get());
    }
    // The DC's own bitmap goes back before the DC and the bitmap go.
    ~DibCanvas() {
        if (old_) ::SelectObject(dc_.get(), old_);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    bool ok() const { return bitmap_ && dc_ && bits_; }
    HDC dc() const { return dc_.get(); }
    HBITMAP bitmap() const { return bitmap_.get(); }
    // Pixels as 0xAARRGGBB, row by row from the top; call GdiFlush before reading what GDI drew.
    uint32_t* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    uint32_t* bits_ = nullptr;
    UniqueBitmap bitmap_;
    UniqueMemoryDc dc_;
    HGDIOBJ old_ = nullptr;
};

}  // namespace nqx::win
