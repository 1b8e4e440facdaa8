// A bounded GIF decoder: reads the logical screen, walks the blocks and decodes every image into
// its own frame of 32-bit pixels. Dimensions, frame count, code sizes and the pixel total are
// checked against the limits before pixel memory is taken; everything else a file can make the
// decoder hold or do grows only with the file's own size, itself limited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nqx::gif {

struct Limits {
    size_t maxInputBytes = 32u << 20;
    uint32_t maxSide = 4096;  // logical screen and frame width and height
    size_t maxFrames = 1024;
    size_t maxPixelBytes = 64u << 20;  // all decoded frames together
};

// One image of the file, positioned in the logical screen.
struct Frame {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int delay = -1;                // hundredths of a second; -1 without a graphic control extension
    uint8_t disposal = 0;          // 0 to 7
    std::vector<uint32_t> pixels;  // width * height, 0xAARRGGBB, alpha 0 for transparent pixels
};

struct Image {
    uint16_t width = 0, height = 0;    // logical screen
    uint32_t background = 0xFFFFFFFF;  // background entry of the global table, 0xAARRGGBB
    std::vector<Frame> frames;
};

enum class GifError {
    kNotGif,
    kTruncated,
    kTooLarge,  // a dimension outside 1 to the limit, or a frame count or pixel total beyond it
    kBadBlock,  // an unknown block before the first image
    kBadLzw,    // a code size or code stream that cannot be decoded
    kNoImage,
};

struct DecodeResult {
    std::optional<Image> image;
    GifError error = GifError::kNotGif;  // when there is no image
};

// True when the data begins with the letters GIF; the version is not examined.
bool LooksLikeGif(std::span<const uint8_t> data);

// Decodes every frame. A damaged block after at least one good frame ends the animation there;
// before it, the file fails.
DecodeResult Decode(std::span<const uint8_t> data, const Limits& limits = {});

// How long a frame stays: delays below 5 hundredths, and frames without one, stay 100 ms.
uint32_t FrameDelayMs(const Frame& frame);

}  // namespace nqx::gif
