// DecodePng: each colour type, transparency, and damaged or oversized files refused without a crash.
#include "png_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_builder.h"

namespace {

using nqx::atl::DecodePng;
using namespace nqx::atl::test;

// Pixel x of row y as 0xAARRGGBB (alpha 0xFF for pictures without it).
uint32_t Argb(const nqx::atl::DecodedPng& p, int x, int y) {
    // The offset is computed in size_t so that x times the pixel size cannot overflow int. Bytes
    // 0, 1 and 2 are taken as red, green and blue.
    const uint8_t* q = p.Row(y) + static_cast<size_t>(x) * static_cast<size_t>(p.BytesPerPixel());
    const uint32_t alpha = p.alpha ? q[3] : 0xFF;
    return alpha << 24 | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
}

TEST(PngDecodeTest, EachColourTypeDecodesToStraightBgra) {
    // The palette case's tRNS body has one byte, so entry 0 (red) is transparent and entry 1
    // (blue) stays opaque. In the colour-key case, the 16-bit key 1, 2, 3 matches only the first
    // pixel.
    struct Case {
        const char* name;
        PngPicture source;
        bool alpha;
        uint32_t first, second;
    } cases[] = {
        {"rgba 8 (the skins)",
         {2, 1, 8, 6, {0, 0xFF, 0, 0, 0x80, 0x10, 0x20, 0x30, 0xFF}},
         true,
         0x80FF0000,
         0xFF102030},
        {"rgb 8", {2, 1, 8, 2, {0, 0x20, 0x40, 0xC0, 1, 2, 3}}, false, 0xFF2040C0, 0xFF010203},
        {"grey 8", {2, 1, 8, 0, {0, 0x00, 0x7F}}, false, 0xFF000000, 0xFF7F7F7F},
        {"grey and alpha 8", {2, 1, 8, 4, {0, 0xFF, 0x00, 0x40, 0xFF}}, true, 0x00FFFFFF, 0xFF404040},
        {"rgba 16", {1, 1, 16, 6, {0, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF}}, true, 0xFFFF0080, 0},
        {"palette with a transparent entry",
         {2, 1, 8, 3, {0, 0, 1}, {0xFF, 0, 0, 0, 0, 0xFF}, {0x00}},
         true,
         0x00FF0000,
         0xFF0000FF},
        {"rgb with a transparent colour",
         {2, 1, 8, 2, {0, 1, 2, 3, 9, 9, 9}, {}, {0, 1, 0, 2, 0, 3}},
         true,
         0x00010203,
         0xFF090909},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = DecodePng(Png(c.source));
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, static_cast<int>(c.source.width));
        EXPECT_EQ(picture->height, 1);
        EXPECT_EQ(picture->alpha, c.alpha);
        ASSERT_NE(picture->pixels, nullptr);
        EXPECT_EQ(Argb(*picture, 0, 0), c.first);
        // The 16-bit case is one pixel wide, showing only the high byte of each sample: 0xFFFF,
        // 0x0000, 0x8000, 0xFFFF give 0xFFFF0080. Its second value is never checked.
        if (c.source.width > 1) {
            EXPECT_EQ(Argb(*picture, 1, 0), c.second);
        }
    }
}

TEST(PngDecodeTest, RowsStayInOrderFromTheTop) {
    // The grey rows are 10, 20 and 30 from the top. Row 2 must read 30 (0x1E), so the rows are not
    // stored bottom-up.
    const auto picture = DecodePng(Png({1, 3, 8, 0, {0, 10, 0, 20, 0, 30}}));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(Argb(*picture, 0, 0), 0xFF0A0A0Au);
    EXPECT_EQ(Argb(*picture, 0, 2), 0xFF1E1E1Eu);
}

TEST(PngDecodeTest, InterlacedPictureTakesEachPassToItsPlace) {
    // Two pixels wide, one high: the first pass holds pixel 0, the sixth pixel 1.
    PngPicture source{2, 1, 8, 2, {0, 1, 2, 3, 0, 4, 5, 6}};
    source.interlace = 1;
    const auto picture = DecodePng(Png(source));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(Argb(*picture, 0, 0), 0xFF010203u);
    EXPECT_EQ(Argb(*picture, 1, 0), 0xFF040506u);
}

TEST(PngDecodeTest, ImageDataThatInflatesFarBeyondThePictureIsRefused) {
    // One grey pixel whose data inflates to 200 MB of zeros: small on disk, refused before the
    // decoder's buffer grows past its bound.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
    // 200 blocks of 1 MiB of zeros are deflated into a 1 MiB output. The checks on each deflate
    // result also show that the compressed stream fit.
    const Bytes zeros(1 << 20, 0);
    Bytes bomb(1 << 20);
    zs.next_out = bomb.data();
    zs.avail_out = static_cast<uInt>(bomb.size());
    for (int i = 0; i < 200; ++i) {
        zs.next_in = const_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(zeros.size());
        ASSERT_EQ(deflate(&zs, i == 199 ? Z_FINISH : Z_NO_FLUSH), i == 199 ? Z_STREAM_END : Z_OK);
    }
    bomb.resize(zs.total_out);
    deflateEnd(&zs);
    // The rows are left empty because Png uses a non-empty imageData instead. A 1 by 1 grey
    // picture needs only 2 inflated bytes.
    PngPicture source{1, 1, 8, 0, {}};
    source.imageData = bomb;
    EXPECT_FALSE(DecodePng(Png(source)).has_value());
}

TEST(PngDecodeTest, DamagedTruncatedAndOversizedFilesAreRefused) {
    Bytes row(1 + 8, 0x11);
    row[0] = 0;  // no filter
    Bytes twoRows = row;
    twoRows.insert(twoRows.end(), row.begin(), row.end());
    // A 2 by 2 RGBA picture where each row is a 0 filter byte and eight 0x11 bytes. It must
    // decode, so each damaged copy below fails only because of its own damage.
    const Bytes good = Png({2, 2, 8, 6, twoRows});
    ASSERT_TRUE(DecodePng(good).has_value());

    std::vector<std::pair<std::string, Bytes>> bad;
    bad.emplace_back("empty", Bytes{});
    bad.emplace_back("signature only", Bytes(good.begin(), good.begin() + 8));
    // After the 8 signature bytes and the 25-byte IHDR chunk, IDAT starts at 33 and its zlib data
    // at 41. The cuts land inside IHDR, right after it, in the stored block's header and in the
    // rows.
    for (size_t cut : {20u, 33u, 45u, 60u})
        bad.emplace_back("cut at " + std::to_string(cut),
                         Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
    Bytes notPng = good;
    notPng[1] = 'J';
    bad.emplace_back("wrong signature", notPng);
    // The image data is one row short.
    bad.emplace_back("short image data", Png({2, 2, 8, 6, row}));
    Bytes brokenZlib = good;
    // 8 + 25 + 8 + 2 skips the signature, IHDR, IDAT's length and type, and the zlib header,
    // reaching the stored block's header byte 0x01. Writing 0x07 keeps the final bit but sets
    // block type 3.
    brokenZlib[8 + 25 + 8 + 2] = 0x07;  // first deflate block: a reserved block type
    bad.emplace_back("broken deflate", brokenZlib);
    // Filter types run from 0 to 4.
    bad.emplace_back("bad filter", Png({1, 1, 8, 0, {9, 0}}));
    bad.emplace_back("palette index without palette", Png({1, 1, 8, 3, {0, 0}}));
    bad.emplace_back("bad bit depth", Png({1, 1, 7, 0, {0, 0}}));
    // Headers that claim huge pictures: refused before pixel memory is taken.
    bad.emplace_back("side over the limit", Png({100000, 1, 8, 6, Bytes(5, 0)}));
    // 8000 by 8000 is 64,000,000 pixels, yet the data holds only one row: a filter byte and 8000
    // samples.
    bad.emplace_back("pixels over the limit", Png({8000, 8000, 8, 0, Bytes(8001, 0)}));
    bad.emplace_back("zero width", Png({0, 1, 8, 0, {0}}));
    // Width times height needs 64 bits here, so a product taken in 32 bits would wrap.
    bad.emplace_back("largest header", Png({0xFFFFFFFFu, 0xFFFFFFFFu, 8, 6, {0}}));
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DecodePng(bytes).has_value());
    }
}

}  // namespace
