// PNG decoding without GDI+: the pictures of the windows load in a fraction of the time GDI+'s
// codecs need to start, and those codecs are not started at all for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace nqx::atl {

// Pictures larger than this are refused before any pixel memory is taken.
inline constexpr int kMaxPngSide = 8192;
inline constexpr int64_t kMaxPngPixels = int64_t{4096} * 4096;

struct PngPixelsFree {
    void operator()(uint8_t* pixels) const;
};

struct DecodedPng {
    int width = 0;
    int height = 0;
    // The file has an alpha channel or a transparent colour.
    bool alpha = false;
    // Rows from the top, no padding: red, green, blue, then alpha (not premultiplied) when the
    // picture has it. Kept as the decoder made them: a large picture is not copied once more.
    std::unique_ptr<uint8_t, PngPixelsFree> pixels;

    int BytesPerPixel() const { return alpha ? 4 : 3; }
    const uint8_t* Row(int y) const {
        return pixels.get() +
               static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel());
    }
};

// Row y in DIB order: blue, green, red, and alpha when toBytesPerPixel is 4 (255 for a picture
// without alpha); toBytesPerPixel is 3 or 4.
void CopyRowAsBgr(const DecodedPng& png, int y, uint8_t* to, int toBytesPerPixel);

// Any colour type and bit depth, interlaced or not; nullopt for data that is not a whole PNG, that
// exceeds the limits above, or whose image data inflates far beyond what its size needs.
std::optional<DecodedPng> DecodePng(std::span<const uint8_t> bytes);

// Far above any picture of ours; a larger file is not read at all.
inline constexpr size_t kMaxPngFile = 32u << 20;
// The file read (up to kMaxPngFile) and decoded; nullopt when either fails.
std::optional<DecodedPng> LoadPngFile(const std::wstring& path);

}  // namespace nqx::atl
