/*
 * Loads PNG files into a top-down DIB section and draws it. Load first offers the file to the
 * streaming reader, whose begin callback runs Create and whose row callback hands out
 * GetPixelAddress rows. The general decoder, with CopyRowAsBgr, runs only when that reader
 * declines the file. Drawing borrows one shared memory DC through GetDC and ReleaseDC, counted so
 * nested calls select the bitmap once.
 */
#include "atlimage.h"

#include <cstdlib>

#include "files/file_io.h"
#include "png_decode.h"
#include "png_stream.h"

BOOL CImage::Create(int width, int height, int bitsPerPixel, DWORD) {
    // Any earlier picture goes first, so a failed Create leaves the image empty.
    Destroy();
    if (width <= 0 || height == 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return FALSE;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The bitmap is top-down whatever the sign, so row y starts at bits_ + y * pitch_, as
    // GetPixelAddress assumes.
    info.bmiHeader.biHeight = -std::abs(height);  // top-down: row 0 first in memory
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!bitmap_) {
        bits_ = nullptr;
        return FALSE;
    }
    width_ = width;
    height_ = std::abs(height);
    bpp_ = bitsPerPixel;
    // Rows are padded to whole DWORDs: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 DWORDs,
    // so 12 bytes a row rather than 9.
    pitch_ = ((width * bitsPerPixel + 31) / 32) * 4;
    return TRUE;
}

HRESULT CImage::Load(LPCWSTR path) {
    Destroy();
    if (!path) return E_FAIL;
    const auto file = nqx::files::ReadFileBounded(path, nqx::atl::kMaxPngFile);
    if (!file) return E_FAIL;
    // The common kind of picture goes straight into the bitmap; any other through the decoder.
    bool created = true;
    const auto streamed = nqx::atl::StreamPngAsBgr(
        *file,
        [&](const nqx::atl::PngHeader& header) {
            created = Create(header.width, header.height, header.alpha ? 32 : 24);
            hasAlpha_ = created && header.alpha;
            return created;
        },
        [&](int y) { return static_cast<uint8_t*>(GetPixelAddress(0, y)); });
    if (streamed == nqx::atl::StreamedPng::kDone) return S_OK;
    // kFailed may leave rows half written, so the bitmap is dropped and the general decoder is not
    // tried.
    if (streamed == nqx::atl::StreamedPng::kFailed) {
        Destroy();
        return created ? E_FAIL : E_OUTOFMEMORY;
    }
    // Only kOtherKind reaches here, and it wrote nothing, so the same bytes go to the general
    // decoder.
    const auto picture = nqx::atl::DecodePng(*file);
    if (!picture) return E_FAIL;
    const bool alpha = picture->alpha;
    if (!Create(picture->width, picture->height, alpha ? 32 : 24)) return E_OUTOFMEMORY;
    for (int y = 0; y < height_; ++y)
        nqx::atl::CopyRowAsBgr(*picture, y, static_cast<uint8_t*>(GetPixelAddress(0, y)), bpp_ / 8);
    hasAlpha_ = alpha;
    return S_OK;
}

CImage& CImage::operator=(CImage&& other) noexcept {
    if (this == &other) return *this;
    Destroy();
    bitmap_ = other.bitmap_;
    bits_ = other.bits_;
    width_ = other.width_;
    height_ = other.height_;
    bpp_ = other.bpp_;
    pitch_ = other.pitch_;
    hasAlpha_ = other.hasAlpha_;
    dc_ = other.dc_;
    oldBitmap_ = other.oldBitmap_;
    dcUses_ = other.dcUses_;
    other.bitmap_ = nullptr;
    other.bits_ = nullptr;
    other.width_ = other.height_ = other.bpp_ = other.pitch_ = 0;
    other.hasAlpha_ = false;
    other.dc_ = nullptr;
    other.oldBitmap_ = nullptr;
    other.dcUses_ = 0;
    return *this;
}

void CImage::Destroy() {
    // The shared DC is closed even with ReleaseDC calls still due, because its bitmap is about to
    // be deleted.
    if (dc_) {
        ::SelectObject(dc_, oldBitmap_);
        ::DeleteDC(dc_);
        dc_ = nullptr;
        dcUses_ = 0;
    }
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = bpp_ = pitch_ = 0;
    hasAlpha_ = false;
}

void* CImage::GetPixelAddress(int x, int y) {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    return static_cast<BYTE*>(bits_) + static_cast<size_t>(y) * static_cast<size_t>(pitch_) +
           static_cast<size_t>(x) * static_cast<size_t>(bpp_ / 8);
}

HDC CImage::GetDC() const {
    if (!bitmap_) return nullptr;
    if (!dc_) {
        dc_ = ::CreateCompatibleDC(nullptr);
        if (!dc_) return nullptr;
        oldBitmap_ = ::SelectObject(dc_, bitmap_);
    }
    ++dcUses_;
    return dc_;
}

void CImage::ReleaseDC() const {
    // Only the release that brings the count to zero restores the old bitmap and deletes the DC.
    if (!dc_ || --dcUses_ > 0) return;
    ::SelectObject(dc_, oldBitmap_);
    ::DeleteDC(dc_);
    dc_ = nullptr;
}

BOOL CImage::AlphaBlend(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy, BYTE alpha,
                        BYTE op) const {
    HDC source = GetDC();
    if (!source) return FALSE;
    // Per-pixel alpha is used only for pictures loaded with alpha; the others blend with the
    // constant alpha alone.
    BLENDFUNCTION blend{op, 0, alpha, static_cast<BYTE>(hasAlpha_ ? AC_SRC_ALPHA : 0)};
    BOOL ok = ::GdiAlphaBlend(dc, x, y, cx, cy, source, sx, sy, scx, scy, blend);
    ReleaseDC();
    return ok;
}

BOOL CImage::BitBlt(HDC dc, int x, int y, int cx, int cy, int sx, int sy, DWORD rop) const {
    HDC source = GetDC();
    if (!source) return FALSE;
    BOOL ok = ::BitBlt(dc, x, y, cx, cy, source, sx, sy, rop);
    ReleaseDC();
    return ok;
}

BOOL CImage::Draw(HDC dc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy) const {
    // Pictures with alpha blend at full constant opacity. The others are stretched with
    // COLORONCOLOR, and the previous stretch mode is restored afterwards.
    if (hasAlpha_) return AlphaBlend(dc, x, y, cx, cy, sx, sy, scx, scy);
    HDC source = GetDC();
    if (!source) return FALSE;
    int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    BOOL ok = ::StretchBlt(dc, x, y, cx, cy, source, sx, sy, scx, scy, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    ReleaseDC();
    return ok;
}

BOOL CImage::Draw(HDC dc, const RECT& dest, const RECT& source) const {
    return Draw(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.left,
                source.top, source.right - source.left, source.bottom - source.top);
}
