// CImage: a picture held as a DIB section, loaded from a PNG file (all our pictures are PNG; GDI+
// is not started for them). Pictures with an alpha channel or a transparent colour load as 32 bits
// per pixel, not premultiplied; others as 24. Draw
// blends 32-bit pictures per pixel (which expects the caller to have premultiplied them) and copies
// the others.
#pragma once

#include <windows.h>

class CImage {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    // Hands the picture over (a picture decoded on another thread, say); the source is left empty.
    CImage(CImage&& other) noexcept { *this = static_cast<CImage&&>(other); }
    CImage& operator=(CImage&& other) noexcept;
    ~CImage() { Destroy(); }

    HRESULT Load(LPCWSTR path);
    // An empty picture of the size; a negative height makes it top-down. 32 bits may carry alpha.
    BOOL Create(int width, int height, int bitsPerPixel, DWORD flags = 0);
    void Destroy();

    bool IsNull() const { return bitmap_ == nullptr; }
    operator HBITMAP() const { return bitmap_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBPP() const { return bpp_; }
    int GetPitch() const { return pitch_; }
    void* GetBits() { return bits_; }
    // Address of the pixel (x, y), top row 0; null outside the picture.
    void* GetPixelAddress(int x, int y);
    bool HasAlphaChannel() const { return hasAlpha_; }

    BOOL Draw(HDC dc, int x, int y) const { return Draw(dc, x, y, width_, height_, 0, 0, width_, height_); }
    BOOL Draw(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy) const;
    BOOL Draw(HDC dc, const RECT& dest, const RECT& source) const;
    BOOL AlphaBlend(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, BYTE alpha = 0xFF,
                    BYTE op = AC_SRC_OVER) const;
    BOOL BitBlt(HDC dc, int x, int y, int cx, int cy, int sx, int sy, DWORD rop = SRCCOPY) const;

    // A memory DC with the picture selected; give it back with ReleaseDC. Nested calls share it.
    HDC GetDC() const;
    void ReleaseDC() const;

private:
    HBITMAP bitmap_ = nullptr;
    void* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int pitch_ = 0;
    bool hasAlpha_ = false;
    mutable HDC dc_ = nullptr;
    mutable HGDIOBJ oldBitmap_ = nullptr;
    mutable int dcUses_ = 0;
};
