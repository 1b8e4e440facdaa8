// StreamPngAsBgr: the rows it writes are those of the general decoder for every filter, split and
// compressed image data included; other kinds of picture are left alone, damage is reported.
#include "png_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_builder.h"
#include "png_decode.h"

namespace {

using namespace nqx::atl;
using namespace nqx::atl::test;

// Holds everything one StreamPngAsBgr call produced: its result, the header passed to begin, the
// rows written, and whether begin ran at all.
struct Streamed {
    StreamedPng result;
    PngHeader header;
    std::vector<Bytes> rows;
    bool begun = false;
};

// The begin callback sizes height rows at 3 or 4 bytes a pixel and answers beginAnswer. The row
// callback hands out row y's buffer unchecked, so it relies on y staying below the header's
// height.
Streamed Stream(const Bytes& file, bool beginAnswer = true) {
    Streamed out{};
    out.result = StreamPngAsBgr(
        file,
        [&](const PngHeader& header) {
            out.begun = true;
            out.header = header;
            // Filling each row with 0xEE means any byte the streamer never writes makes the rows
            // differ from the decoder's.
            out.rows.assign(static_cast<size_t>(header.height),
                            Bytes(static_cast<size_t>(header.width) * (header.alpha ? 4 : 3), 0xEE));
            return beginAnswer;
        },
        [&](int y) { return out.rows[static_cast<size_t>(y)].data(); });
    return out;
}

// What CImage::Load wrote before: the general decoder's pixels through CopyRowAsBgr.
std::vector<Bytes> Decoded(const Bytes& file) {
    const auto picture = DecodePng(file);
    // An undecodable file gives no rows.
    if (!picture) return {};
    std::vector<Bytes> rows;
    for (int y = 0; y < picture->height; ++y) {
        Bytes row(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->BytesPerPixel()));
        CopyRowAsBgr(*picture, y, row.data(), picture->BytesPerPixel());
        rows.push_back(row);
    }
    return rows;
}

Bytes Compressed(const Bytes& raw) {
    // compressBound is the most compress2 can need. size is then cut to what level 9 actually
    // wrote.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// The image data cut into pieces, one IDAT chunk each (an empty one among them).
Bytes WithImageChunks(const PngPicture& picture, const Bytes& imageData, size_t pieces) {
    const Bytes whole = Png(picture);
    // The signature (8 bytes) and IHDR (25 bytes) are kept; the picture's own IDAT and IEND are
    // replaced.
    const size_t idatAt = 8 + 25;
    Bytes out(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(idatAt));
    // The + 1 gives at most `pieces` chunks and keeps step above 0 when there are fewer bytes than
    // pieces. For example, 10 bytes in 3 pieces gives a step of 4 and chunks of 4, 4 and 2.
    const size_t step = imageData.size() / pieces + 1;
    for (size_t at = 0; at < imageData.size(); at += step) {
        Chunk(out, "IDAT",
              Bytes(imageData.begin() + static_cast<ptrdiff_t>(at),
                    imageData.begin() + static_cast<ptrdiff_t>(std::min(imageData.size(), at + step))));
        if (at == 0) Chunk(out, "IDAT", {});
    }
    Chunk(out, "IEND", {});
    return out;
}

// Rows of varied samples, each row with the filter given; the same bytes read under each filter
// give different pixels, which both decoders must agree on.
Bytes Rows(uint32_t width, uint32_t height, int channels, const std::vector<uint8_t>& filters) {
    Bytes rows;
    // A fixed seed makes every run produce the same samples, each taken from bits 16 to 23 of a
    // step.
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        // Filters repeat by row, so {filter, 0} alternates the chosen filter with none. An empty
        // filters vector would divide by zero here.
        rows.push_back(filters[y % filters.size()]);
        for (uint32_t i = 0; i < width * static_cast<uint32_t>(channels); ++i) {
            seed = seed * 1103515245u + 12345u;
            rows.push_back(static_cast<uint8_t>(seed >> 16));
        }
    }
    return rows;
}

// Row 0 has no row above, and at width 1 no pixel has a left neighbour, so Up, Average and Paeth
// meet their edge cases. Width 5 exercises real neighbours.
TEST(PngStreamTest, RowsMatchTheGeneralDecoderForEachFilterAndLayout) {
    for (uint8_t colourType : {uint8_t{2}, uint8_t{6}}) {
        const int channels = colourType == 6 ? 4 : 3;
        for (uint8_t filter = 0; filter <= 4; ++filter) {
            for (uint32_t width : {1u, 5u}) {
                SCOPED_TRACE("colour type " + std::to_string(colourType) + ", filter " +
                             std::to_string(filter) + ", width " + std::to_string(width));
                const PngPicture picture{width, 4, 8, colourType, Rows(width, 4, channels, {filter, 0})};
                for (const Bytes& file :
                     {Png(picture), WithImageChunks(picture, Compressed(picture.rows), 3)}) {
                    const Streamed streamed = Stream(file);
                    ASSERT_EQ(streamed.result, StreamedPng::kDone);
                    EXPECT_EQ(streamed.header.width, static_cast<int>(width));
                    EXPECT_EQ(streamed.header.height, 4);
                    EXPECT_EQ(streamed.header.alpha, colourType == 6);
                    // Equal rows also mean that no 0xEE byte was left unwritten.
                    EXPECT_EQ(streamed.rows, Decoded(file));
                }
            }
        }
    }
    // Every filter in one picture, as the product's files have them.
    const PngPicture mixed{7, 10, 8, 6, Rows(7, 10, 4, {1, 4, 2, 0, 3, 4, 4, 2})};
    const Bytes file = Png(mixed);
    EXPECT_EQ(Stream(file).rows, Decoded(file));
}

TEST(PngStreamTest, OtherKindsAreLeftToTheGeneralDecoder) {
    const Bytes rgbRow{0, 1, 2, 3};
    std::vector<std::pair<std::string, Bytes>> other;
    other.reserve(16);
    other.emplace_back("grey", Png({1, 1, 8, 0, {0, 7}}));
    other.emplace_back("palette", Png({1, 1, 8, 3, {0, 0}, {1, 2, 3}}));
    other.emplace_back("16-bit", Png({1, 1, 16, 2, {0, 0, 1, 0, 2, 0, 3}}));
    PngPicture interlaced{1, 1, 8, 2, rgbRow};
    interlaced.interlace = 1;
    other.emplace_back("interlaced", Png(interlaced));
    PngPicture keyed{1, 1, 8, 2, rgbRow};
    keyed.transparency = {0, 1, 0, 2, 0, 3};
    other.emplace_back("colour key", Png(keyed));
    other.emplace_back("not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a'});
    const Bytes good = Png({1, 1, 8, 2, rgbRow});
    // An IEND chunk is 12 bytes (length, type and CRC around an empty body), so this drops it.
    other.emplace_back("no end chunk", Bytes(good.begin(), good.end() - 12));
    Bytes critical(good.begin(), good.end() - 12);
    // In PNG, an upper-case first letter marks a critical chunk, which a reader that does not know
    // it may not skip.
    Chunk(critical, "ZZZZ", {});
    Chunk(critical, "IEND", {});
    other.emplace_back("unknown critical chunk", critical);
    other.emplace_back("side over the limit", Png({100000, 1, 8, 6, Bytes(5, 0)}));
    other.emplace_back("largest header", Png({0xFFFFFFFFu, 0xFFFFFFFFu, 8, 6, {0}}));
    for (const auto& [name, file] : other) {
        SCOPED_TRACE(name);
        const Streamed streamed = Stream(file);
        // Even without an end chunk, begin is never called, so each file is judged whole before
        // any row is asked for.
        EXPECT_EQ(streamed.result, StreamedPng::kOtherKind);
        EXPECT_FALSE(streamed.begun);
    }
    // An unknown ancillary chunk is skipped.
    Bytes ancillary(good.begin(), good.end() - 12);
    // A lower-case first letter makes this chunk ancillary, so it is passed over and the picture
    // still streams.
    Chunk(ancillary, "zzZZ", {1, 2});
    Chunk(ancillary, "IEND", {});
    EXPECT_EQ(Stream(ancillary).result, StreamedPng::kDone);
}

TEST(PngStreamTest, DamageAfterTheHeaderIsReported) {
    const Bytes row{0, 1, 2, 3, 4, 5, 6};  // two RGB pixels
    std::vector<std::pair<std::string, Bytes>> damaged;
    damaged.reserve(8);
    damaged.emplace_back("one row short", Png({2, 2, 8, 2, row}));
    damaged.emplace_back("bad filter", Png({2, 1, 8, 2, {9, 1, 2, 3, 4, 5, 6}}));
    PngPicture broken{2, 1, 8, 2, row};
    // 0x78 0x01 is a valid zlib header; 0x07 then sets the final-block bit and the reserved block
    // type 3.
    broken.imageData = {0x78, 0x01, 0x07, 0x00};  // a reserved block type
    damaged.emplace_back("broken deflate", Png(broken));
    PngPicture notZlib{2, 1, 8, 2, row};
    // A first byte of 0 names compression method 0, which is not deflate, so the zlib header is
    // refused.
    notZlib.imageData = {0x00, 0x00, 0x00};
    damaged.emplace_back("not a zlib stream", Png(notZlib));
    for (const auto& [name, file] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Stream(file).result, StreamedPng::kFailed);
        EXPECT_FALSE(DecodePng(file).has_value());
    }
    // If begin answers false, the stream ends as kFailed, not kOtherKind.
    EXPECT_EQ(Stream(Png({2, 1, 8, 2, row}), false).result, StreamedPng::kFailed);
    // A null buffer from the row callback also ends in kFailed.
    const StreamedPng noRow = StreamPngAsBgr(
        Png({2, 1, 8, 2, row}), [](const PngHeader&) { return true; },
        [](int) -> uint8_t* { return nullptr; });
    EXPECT_EQ(noRow, StreamedPng::kFailed);
}

}  // namespace
