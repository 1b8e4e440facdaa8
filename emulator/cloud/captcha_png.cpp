/*
 * Draws a digit captcha into an RGB buffer and encodes it as PNG. A light noisy background is laid
 * first, then each digit from its 5x7 bitmap, scaled into its own cell with a small vertical
 * jitter and a random dark colour, then three grey lines. Scanlines get filter byte 0, are
 * deflated by zlib at level 9 and written in IHDR, IDAT and IEND chunks built by Chunk. All
 * randomness comes from the caller's generator, so a fixed seed repeats both text and picture.
 */
#include "captcha_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "base/byte_writer.h"

namespace nqx::vcloud {
namespace {

// 5x7 digits, one row per byte, bit 4 the leftmost pixel.
constexpr std::array<std::array<uint8_t, 7>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

// The length field counts only the data; the CRC-32 covers type and data but not the length, as
// PNG requires.
void Chunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
    ByteWriter w;
    w.WriteU32Be(uint32_t(data.size()));
    w.WriteBytes(reinterpret_cast<const uint8_t*>(type), 4);
    w.WriteBytes(data.data(), data.size());
    std::vector<uint8_t> out = w.Take();
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), uInt(data.size()));
    ByteWriter c;
    c.WriteU32Be(uint32_t(crc));
    const auto tail = c.Take();
    png.insert(png.end(), out.begin(), out.end());
    png.insert(png.end(), tail.begin(), tail.end());
}

}  // namespace

std::string MakeCaptchaText(std::mt19937_64& random, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('0' + random() % 10);
    return text;
}

std::vector<uint8_t> RenderCaptchaPng(const std::string& text, uint32_t width, uint32_t height,
                                      std::mt19937_64& random) {
    if (width < kMinCaptchaSide || height < kMinCaptchaSide || width > kMaxCaptchaWidth ||
        height > kMaxCaptchaHeight || text.empty())
        return {};
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // Points outside the picture are ignored, so glyphs and lines running past an edge are
    // clipped.
    auto put = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        if (x >= width || y >= height) return;
        uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t n = uint8_t(random() % 40);
            // Background channels run 215 to 254 for red and green and 225 to 244 for blue.
            put(x, y, uint8_t(215 + n), uint8_t(215 + n), uint8_t(225 + n / 2));
        }
    // Each character scaled to fill its cell, shifted up or down a little.
    const uint32_t cell = width / uint32_t(text.size());
    const uint32_t scale = std::max<uint32_t>(1, std::min(cell / 6, height / 9));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') continue;
        const auto& glyph = kDigits[size_t(c - '0')];
        const uint32_t x0 = uint32_t(i) * cell + (cell - 5 * scale) / 2;
        const int jitter = int(random() % 5) - 2;
        const uint32_t y0 = uint32_t(std::max(0, int(height - 7 * scale) / 2 + jitter));
        // Glyph colours stay dark: red and green under 120, blue 60 to 179.
        const uint8_t r = uint8_t(random() % 120), g = uint8_t(random() % 120),
                      b = uint8_t(60 + random() % 120);
        for (uint32_t row = 0; row < 7; ++row)
            for (uint32_t col = 0; col < 5; ++col)
                if (glyph[row] & (0x10 >> col))
                    for (uint32_t dy = 0; dy < scale; ++dy)
                        for (uint32_t dx = 0; dx < scale; ++dx)
                            put(x0 + col * scale + dx, y0 + row * scale + dy, r, g, b);
    }
    // A few lines across the picture.
    for (int line = 0; line < 3; ++line) {
        const uint32_t ya = uint32_t(random() % height), yb = uint32_t(random() % height);
        for (uint32_t x = 0; x < width; ++x) put(x, ya + (yb - ya) * x / width, 90, 90, 90);
    }

    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (width * 3 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        // Each scanline is a filter byte followed by width times 3 colour bytes.
        raw.push_back(0);  // filter: none
        const auto* row = &rgb[size_t(y) * width * 3];
        raw.insert(raw.end(), row, row + size_t(width) * 3);
    }
    // compressBound gives the worst-case size; compress2 rewrites packedSize with the real length.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteWriter header;
    header.WriteU32Be(width);
    header.WriteU32Be(height);
    header.WriteU8(8);  // bit depth
    header.WriteU8(2);  // truecolour
    // Compression, filter and interlace methods, all 0, as PNG defines them for deflate, adaptive
    // filtering and no interlacing.
    header.WriteU8(0);
    header.WriteU8(0);
    header.WriteU8(0);
    Chunk(png, "IHDR", header.Take());
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace nqx::vcloud
