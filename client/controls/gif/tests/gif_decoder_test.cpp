// The GIF decoder against files built by a real LZW encoder, and against damaged and oversized ones.
#include <gtest/gtest.h>

#include <random>

#include "gif/gif_decoder.h"
#include "gif/lzw.h"
#include "gif_builder.h"

namespace nqx::gif {
namespace {

using test::FourColours;
using test::FrameDesc;
using test::GifBuilder;

// A fixed seed makes each case the same on every run, and every value is below colours, so each
// one names a table entry.
std::vector<uint8_t> RandomIndices(size_t n, int colours, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& i : v) i = uint8_t(rng() % colours);
    return v;
}

// The opaque 0xAARRGGBB value the decoder gives for a table entry of three equal bytes i.
uint32_t Grey(int i) {
    return 0xFF000000 | uint32_t(i) << 16 | uint32_t(i) << 8 | uint32_t(i);
}

TEST(GifLzw, RoundTripsEncoderOutput) {
    struct Case {
        const char* what;
        std::vector<uint8_t> indices;
        int minCodeSize;
    };
    // The run of 5000 ones makes the encoder emit codes the decoder has not made yet (code ==
    // next). The 200000 bytes of 256-colour noise fill all 4096 entries and force clear codes
    // mid-stream.
    const Case cases[] = {
        {"one pixel", {3}, 2},
        {"a long run, each code naming the entry just made", std::vector<uint8_t>(5000, 1), 2},
        {"noise that fills the table and clears it", RandomIndices(200000, 256, 7), 8},
        {"two colours at the smallest code size", RandomIndices(3000, 2, 9), 2},
        {"a few colours, widths growing to 12 bits", RandomIndices(60000, 5, 11), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto codes = test::EncodeLzw(c.indices, c.minCodeSize);
        // out is sized exactly to the input, so the decoder's capacity stops it at the last index,
        // and written must reach that size as well.
        std::vector<uint8_t> out(c.indices.size(), 0xEE);
        size_t written = 0;
        ASSERT_TRUE(DecodeLzw(codes, c.minCodeSize, &out, &written));
        EXPECT_EQ(written, c.indices.size());
        EXPECT_EQ(out, c.indices);
    }
}

TEST(GifLzw, RefusesBadCodeSizesAndCodes) {
    std::vector<uint8_t> out(16);
    size_t written = 0;
    const auto codes = test::EncodeLzw({1, 2, 3}, 2);
    // Code sizes just outside the accepted 2 to 8 fail before any code is read.
    EXPECT_FALSE(DecodeLzw(codes, 1, &out, &written));
    EXPECT_FALSE(DecodeLzw(codes, 9, &out, &written));
    // Clear (4), then code 7: no entry 7 exists yet, and a first code must be an index.
    EXPECT_FALSE(DecodeLzw(std::vector<uint8_t>{0x3C, 0x00}, 2, &out, &written));
    // Clear, index 1, then code 7 when the next entry to make is 6.
    const uint8_t pastTable[] = {0xCC, 0x01};  // codes 4, 1, 7 at 3 bits
    EXPECT_FALSE(DecodeLzw(pastTable, 2, &out, &written));
    // A stream that stops without its end code keeps what it gave.
    auto cut = test::EncodeLzw(std::vector<uint8_t>(40, 2), 2);
    // The two bytes hold 16 bits: the clear code, then codes for one, two and three twos at 3
    // bits, and one for four twos at 4 bits. That makes ten indices, fewer than the 16 entries out
    // keeps from above.
    cut.resize(2);
    ASSERT_TRUE(DecodeLzw(cut, 2, &out, &written));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 16u);
}

// Three frames cover the paths one at a time. The first uses the global table with a delay. The
// second uses a local two-entry table with disposal 2, transparency and a short delay. The third
// is an interlaced 9-row image at code size 2.
TEST(GifDecoder, DecodesFramesWithTheirTablesPositionsAndTimings) {
    FrameDesc first{
        .x = 0, .y = 0, .width = 4, .height = 2, .indices = {0, 1, 2, 3, 3, 2, 1, 0}, .delay = 50};
    FrameDesc second{.x = 1,
                     .y = 1,
                     .width = 2,
                     .height = 1,
                     .indices = {0, 1},
                     .delay = 2,
                     .disposal = 2,
                     .transparent = 1,
                     .localTable = {10, 20, 30, 40, 50, 60}};
    FrameDesc third{.x = 0,
                    .y = 0,
                    .width = 3,
                    .height = 9,
                    .indices = RandomIndices(27, 4, 3),
                    .disposal = 3,
                    .interlaced = true};
    third.delay = 7;
    // Background index 3 picks the fourth global entry, white; the application and comment blocks
    // must be passed over without becoming frames.
    const auto file = GifBuilder(4, 9, FourColours(), 3)
                          .Application()
                          .Frame(first)
                          .Comment({'h', 'i'})
                          .Frame(second, 2)
                          .Frame(third, 2)
                          .Finish();
    const DecodeResult r = Decode(file);
    ASSERT_TRUE(r.image);
    const Image& image = *r.image;
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 9);
    EXPECT_EQ(image.background, 0xFFFFFFFFu);  // entry 3 of the global table
    ASSERT_EQ(image.frames.size(), 3u);
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    EXPECT_EQ(image.frames[0].pixels,
              (std::vector<uint32_t>{red, green, blue, white, white, blue, green, red}));
    EXPECT_EQ(image.frames[0].delay, 50);
    EXPECT_EQ(FrameDelayMs(image.frames[0]), 500u);
    const Frame& f2 = image.frames[1];
    EXPECT_EQ(f2.x, 1);
    EXPECT_EQ(f2.y, 1);
    EXPECT_EQ(f2.disposal, 2);
    // A delay of 2 hundredths is below the threshold of 5, so this frame plays at 100 ms.
    EXPECT_EQ(FrameDelayMs(f2), 100u);
    EXPECT_EQ(f2.pixels, (std::vector<uint32_t>{0xFF0A141E, 0}));  // local colour, then transparent
    const Frame& f3 = image.frames[2];
    EXPECT_EQ(f3.disposal, 3);
    // The builder wrote the rows in interlaced pass order, so matching them in plain row order
    // shows the decoder put each row back.
    for (int i = 0; i < 27; ++i) {
        const uint8_t index = third.indices[i];
        EXPECT_EQ(f3.pixels[i], (std::vector<uint32_t>{red, green, blue, white})[index]) << "pixel " << i;
    }
}

TEST(GifDecoder, FrameDelays) {
    // Delays from 5 up become hundredths times ten, 0 to 4 and the missing delay -1 give 100, and
    // the largest 16-bit delay still fits in 32 bits.
    const struct {
        int delay;
        uint32_t ms;
    } cases[] = {{-1, 100}, {0, 100}, {4, 100}, {5, 50}, {50, 500}, {65535, 655350}};
    for (const auto& c : cases) {
        Frame f;
        f.delay = c.delay;
        EXPECT_EQ(FrameDelayMs(f), c.ms) << c.delay;
    }
}

TEST(GifDecoder, ExtensionsBetweenControlAndImageBelongToTheFrame) {
    auto builder = GifBuilder(2, 1, FourColours());
    // A control extension written by hand: packed 2 << 2 is disposal 2 with no transparency, and
    // the delay is 30, little-endian. The frame added next has delay -1, so it writes no control
    // of its own.
    builder.bytes().insert(builder.bytes().end(), {0x21, 0xF9, 4, 2 << 2, 30, 0, 0, 0});
    // A comment between the control and the image must not drop the control's values.
    builder.Comment({'x'});
    const auto file = builder.Frame({.width = 2, .height = 1, .indices = {0, 1}}).Finish();
    const DecodeResult r = Decode(file);
    ASSERT_TRUE(r.image);
    ASSERT_EQ(r.image->frames.size(), 1u);
    EXPECT_EQ(r.image->frames[0].delay, 30);
    EXPECT_EQ(r.image->frames[0].disposal, 2);
}

TEST(GifDecoder, PlainTextTakesItsControlExtensionAndIsNotAFrame) {
    auto builder = GifBuilder(2, 1, FourColours());
    builder.bytes().insert(builder.bytes().end(), {0x21, 0xF9, 4, 0, 90, 0, 0, 0});
    // A plain text extension: a 12-byte header sub-block, a one-byte text sub-block, then the
    // terminator. It discards the control with delay 90 before it, so the image gets -1.
    builder.bytes().insert(builder.bytes().end(),
                           {0x21, 0x01, 12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 0, 0, 1, 'a', 0});
    const auto file = builder.Frame({.width = 2, .height = 1, .indices = {0, 1}}).Finish();
    const DecodeResult r = Decode(file);
    ASSERT_TRUE(r.image);
    ASSERT_EQ(r.image->frames.size(), 1u);
    EXPECT_EQ(r.image->frames[0].delay, -1);
}

TEST(GifDecoder, RefusesDamagedAndOversizedFiles) {
    const FrameDesc small{.width = 2, .height = 2, .indices = {0, 1, 2, 3}, .delay = 10};
    const auto good = GifBuilder(2, 2, FourColours()).Frame(small).Frame(small).Finish();
    const auto one = GifBuilder(2, 2, FourColours()).Frame(small).Finish();
    auto replaceIn = [](std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), f.begin() + ptrdiff_t(at));
        return f;
    };
    auto replace = [&](size_t at, std::vector<uint8_t> bytes) {
        auto f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + ptrdiff_t(at));
        return f;
    };
    // After the 6-byte header and the 7-byte screen descriptor come 12 table bytes. In good, the
    // next 8 bytes are the first frame's control extension. So firstBlock + 8 is its image
    // separator, + 5 the low byte of its width, and + 10 its code size.
    const size_t firstBlock = 13 + 12;  // header, screen, four-colour table
    auto cutInFirstImage = good;
    // Cut 14 bytes after the separator, past the 10 descriptor bytes, the code size and the first
    // sub-block's length, so the file ends inside the codes.
    cutInFirstImage.resize(firstBlock + 8 + 14);
    std::vector<uint8_t> manyFrames = GifBuilder(2, 2, FourColours()).bytes();
    auto builder = GifBuilder(2, 2, FourColours());
    for (int i = 0; i < 5; ++i) builder.Frame(small);
    manyFrames = builder.Finish();
    Limits tight;
    tight.maxFrames = 4;
    tight.maxPixelBytes = 3 * 16;  // three 2x2 frames

    const struct {
        const char* what;
        std::vector<uint8_t> data;
        Limits limits;
        GifError error;
    } cases[] = {
        {"a PNG signature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, {}, GifError::kNotGif},
        {"only the letters", {'G', 'I', 'F'}, {}, GifError::kTruncated},
        {"a short screen descriptor",
         std::vector<uint8_t>(good.begin(), good.begin() + 10),
         {},
         GifError::kTruncated},
        {"a zero width", replace(6, {0, 0}), {}, GifError::kTooLarge},
        {"a screen wider than the limit", replace(6, {0x01, 0x20}), {}, GifError::kTooLarge},
        {"an unknown block first", replace(firstBlock, {0x99}), {}, GifError::kBadBlock},
        {"an unknown extension first", replace(firstBlock + 1, {0x42}), {}, GifError::kBadBlock},
        {"a trailer first", replace(firstBlock, {0x3B}), {}, GifError::kNoImage},
        {"the first image cut off", cutInFirstImage, {}, GifError::kTruncated},
        {"an LZW code size of 12", replaceIn(one, firstBlock + 8 + 10, {12}), {}, GifError::kBadLzw},
        {"a frame wider than the limit", replace(firstBlock + 8 + 5, {0x01, 0x20}), {}, GifError::kTooLarge},
        {"more frames than the limit", manyFrames, tight, GifError::kTooLarge},
        {"more pixels than the limit", manyFrames, Limits{.maxFrames = 10, .maxPixelBytes = 3 * 16},
         GifError::kTooLarge},
        {"a file beyond the input limit", good, Limits{.maxInputBytes = 20}, GifError::kTooLarge},
    };
    for (const auto& c : cases) {
        const DecodeResult r = Decode(c.data, c.limits);
        EXPECT_FALSE(r.image) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
    // The undamaged file decodes, so each failure above comes from its own change.
    EXPECT_TRUE(Decode(good).image);
}

TEST(GifDecoder, DamageAfterGoodFramesEndsTheAnimationThere) {
    const FrameDesc small{.width = 2, .height = 2, .indices = {0, 1, 2, 3}, .delay = 10};
    auto builder = GifBuilder(2, 2, FourColours()).Frame(small).Frame(small);
    auto cut = builder.bytes();
    // With no trailer written yet, the cut leaves the second image without its final code bytes
    // and block terminator. It fails as truncated after one good frame.
    cut.resize(cut.size() - 3);  // the second image loses its last bytes
    DecodeResult r = Decode(cut);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->frames.size(), 1u);

    auto unknown = builder.bytes();
    // 0x77 is neither a separator nor an extension; the resulting kBadBlock comes after two good
    // frames, so both are kept.
    unknown.push_back(0x77);
    r = Decode(unknown);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->frames.size(), 2u);
}

TEST(GifDecoder, UndecodableFrameIsLeftOut) {
    const FrameDesc small{.width = 2, .height = 2, .indices = {0, 1, 2, 3}, .delay = 10};
    auto builder = GifBuilder(2, 2, FourColours()).Frame(small);
    const size_t second = builder.bytes().size();
    builder.Frame(small).Frame(small);
    auto file = builder.Finish();
    // Code size 11 is outside 2 to 8, so that image is skipped and the third one still decodes.
    file[second + 8 + 10] = 11;  // code size of the second image
    const DecodeResult r = Decode(file);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->frames.size(), 2u);
}

TEST(GifDecoder, IndicesPastTheTableAndShortCodeStreams) {
    // Two-entry table, index 3 drawn black; the stream covers only half the pixels.
    const std::vector<uint8_t> table{9, 9, 9, 200, 200, 200};
    auto builder = GifBuilder(4, 1, table);
    builder.Frame({.width = 2, .height = 1, .indices = {1, 3}}, 2);
    auto file = builder.Finish();
    // The 13 header and screen bytes plus the 6-byte table put the separator at 19, with no
    // control extension since the delay is -1; + 5 is the width's low byte.
    file[13 + 6 + 5] = 4;  // the image claims four pixels
    const DecodeResult r = Decode(file);
    ASSERT_TRUE(r.image);
    // Index 1 is the entry 200, 200, 200, and index 3 is past the two-entry table, so it shows
    // opaque black. The codes end after two indices, so the other two pixels stay 0, transparent.
    EXPECT_EQ(r.image->frames[0].pixels, (std::vector<uint32_t>{Grey(200), 0xFF000000, 0, 0}));
}

// Images left out cost their reading too: they count against the frame limit and, once their
// codes are read, against the pixel total.
TEST(GifDecoder, ImagesLeftOutCountAgainstTheLimits) {
    const FrameDesc small{.width = 2, .height = 2, .indices = {0, 1, 2, 3}, .delay = 10};
    const FrameDesc large{
        .width = 64, .height = 64, .indices = std::vector<uint8_t>(64 * 64, 1), .delay = 10};
    struct Case {
        const char* what;
        FrameDesc frame;
        int codeSize;      // written into each image after the first
        bool damageCodes;  // the codes after the first made undecodable
        size_t images;
        Limits limits;
    } cases[] = {
        {"code size out of range, past the frame limit", small, 11, false, 9, {.maxFrames = 8}},
        {"code size zero, past the frame limit", small, 0, false, 9, {.maxFrames = 8}},
        {"codes that fail, past the pixel total", large, 8, true, 9, {.maxPixelBytes = 64 * 64 * 4 * 8}},
    };
    // Each file has one good small frame and then eight images that cannot decode, so nine image
    // blocks pass a limit of eight. In the third case the first frame's 16 bytes plus seven large
    // images at 16384 bytes each leave room for 4092 pixels, short of the eighth large image's
    // 4096.
    for (const auto& c : cases) {
        auto builder = GifBuilder(64, 64, FourColours()).Frame(small);
        for (size_t i = 1; i < c.images; ++i) {
            const size_t at = builder.bytes().size();
            builder.Frame(c.frame);
            // 8 bytes of control extension, then separator, position, size, flags: code size at 10.
            builder.bytes()[at + 8 + 10] = uint8_t(c.codeSize);
            if (c.damageCodes) {
                // The first sub-block's length follows the code size; its bytes after the first
                // become codes beyond the table.
                const size_t length = builder.bytes()[at + 8 + 11];
                for (size_t b = 1; b < length; ++b) builder.bytes()[at + 8 + 12 + b] = 0xFF;
            }
        }
        const DecodeResult r = Decode(builder.Finish(), c.limits);
        EXPECT_FALSE(r.image) << c.what;
        EXPECT_EQ(r.error, GifError::kTooLarge) << c.what;
    }
    // Within the limits the same files keep their good frame.
    auto builder = GifBuilder(64, 64, FourColours()).Frame(small);
    for (int i = 0; i < 3; ++i) {
        const size_t at = builder.bytes().size();
        builder.Frame(small);
        builder.bytes()[at + 8 + 10] = 11;
    }
    // Three images with code size 11 plus the good one make four image blocks, within eight, so
    // the good frame stays.
    const DecodeResult r = Decode(builder.Finish(), {.maxFrames = 8});
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->frames.size(), 1u);
}

}  // namespace
}  // namespace nqx::gif
