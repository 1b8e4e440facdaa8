#include "gif/gif_decoder.h"

#include "base/byte_reader.h"
#include "gif/lzw.h"

namespace nqx::gif {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kPlainText = 0x01;
constexpr uint8_t kApplication = 0xFF;
constexpr uint8_t kComment = 0xFE;

struct Palette {
    std::span<const uint8_t> rgb;  // 3 bytes an entry
    size_t entries() const { return rgb.size() / 3; }
    uint32_t Color(uint8_t index) const {
        // An index past the table shows black rather than reading past it.
        if (index >= entries()) return 0xFF000000;
        const uint8_t* p = rgb.data() + 3 * size_t(index);
        return 0xFF000000 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

struct GraphicControl {
    int delay = -1;
    uint8_t disposal = 0;
    int transparent = -1;
};

bool ReadTable(ByteReader& r, uint8_t packed, Palette* table) {
    if (!(packed & 0x80)) {
        table->rgb = {};
        return true;
    }
    return r.ReadBytes(3u << ((packed & 7) + 1), &table->rgb);
}

// Sub-blocks until the empty one; their bytes appended to *data when given.
bool ReadSubBlocks(ByteReader& r, std::vector<uint8_t>* data) {
    for (;;) {
        uint8_t n = 0;
        std::span<const uint8_t> bytes;
        if (!r.ReadU8(&n)) return false;
        if (n == 0) return true;
        if (!r.ReadBytes(n, &bytes)) return false;
        if (data) data->insert(data->end(), bytes.begin(), bytes.end());
    }
}

bool ReadGraphicControl(ByteReader& r, GraphicControl* gce) {
    ByteReader fields;
    uint8_t packed = 0, transparent = 0;
    uint16_t delay = 0;
    if (!r.ReadU8Prefixed(&fields) || !fields.ReadU8(&packed) || !fields.ReadU16Le(&delay) ||
        !fields.ReadU8(&transparent))
        return false;
    gce->delay = delay;
    gce->disposal = (packed >> 2) & 7;
    gce->transparent = (packed & 1) ? transparent : -1;
    return ReadSubBlocks(r, nullptr);
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1.
std::vector<uint16_t> RowOrder(uint16_t height, bool interlaced) {
    std::vector<uint16_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (uint16_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(uint16_t(y));
    return rows;
}

enum class Step { kFrame, kSkipped, kEnd };

class Decoder {
public:
    Decoder(std::span<const uint8_t> data, const Limits& limits) : r_(data), limits_(limits) {}

    DecodeResult Run() {
        DecodeResult result;
        Image image;
        uint8_t packed = 0, backgroundIndex = 0, aspect = 0;
        if (!r_.Skip(6) || !r_.ReadU16Le(&image.width) || !r_.ReadU16Le(&image.height) ||
            !r_.ReadU8(&packed) || !r_.ReadU8(&backgroundIndex) || !r_.ReadU8(&aspect) ||
            !ReadTable(r_, packed, &global_))
            return Fail(GifError::kTruncated);
        if (image.width == 0 || image.height == 0 || image.width > limits_.maxSide ||
            image.height > limits_.maxSide)
            return Fail(GifError::kTooLarge);
        if (global_.entries() > 0) image.background = global_.Color(backgroundIndex);
        GifError last = GifError::kNoImage;
        for (;;) {
            Frame frame;
            GifError error = GifError::kNoImage;
            const Step step = Next(&frame, &error);
            if (step == Step::kEnd) {
                // A damaged block after good frames ends the animation; before them, the file.
                if (error == GifError::kTooLarge) return Fail(error);
                if (error != GifError::kNoImage) last = error;
                break;
            }
            // Every image counts against the limit, one left out as much as one kept: each costs
            // its reading, whatever comes of it.
            if (++images_ > limits_.maxFrames) return Fail(GifError::kTooLarge);
            if (step == Step::kSkipped) {
                last = error;
                continue;
            }
            image.frames.push_back(std::move(frame));
        }
        if (image.frames.empty()) return Fail(last);
        result.image = std::move(image);
        return result;
    }

private:
    static DecodeResult Fail(GifError error) {
        DecodeResult result;
        result.error = error;
        return result;
    }

    // The next image, an image that cannot be decoded (skipped), or the end of the animation.
    Step Next(Frame* frame, GifError* error) {
        GraphicControl gce;
        for (;;) {
            uint8_t kind = 0;
            if (!r_.ReadU8(&kind)) return End(error, GifError::kTruncated);
            if (kind == kTrailer) return Step::kEnd;
            if (kind == kImage) return ReadImage(gce, frame, error);
            uint8_t label = 0;
            if (kind != kExtension || !r_.ReadU8(&label)) return End(error, GifError::kBadBlock);
            switch (label) {
                case kGraphicControl:
                    if (!ReadGraphicControl(r_, &gce)) return End(error, GifError::kTruncated);
                    break;
                case kApplication:
                case kComment:
                    if (!ReadSubBlocks(r_, nullptr)) return End(error, GifError::kTruncated);
                    break;
                case kPlainText:
                    // Text is not drawn; the control extension before it belonged to it.
                    if (!ReadSubBlocks(r_, nullptr)) return End(error, GifError::kTruncated);
                    gce = GraphicControl();
                    break;
                default:
                    return End(error, GifError::kBadBlock);
            }
        }
    }

    static Step End(GifError* error, GifError why) {
        *error = why;
        return Step::kEnd;
    }

    Step ReadImage(const GraphicControl& gce, Frame* frame, GifError* error) {
        uint8_t packed = 0, minCodeSize = 0;
        Palette local;
        if (!r_.ReadU16Le(&frame->x) || !r_.ReadU16Le(&frame->y) || !r_.ReadU16Le(&frame->width) ||
            !r_.ReadU16Le(&frame->height) || !r_.ReadU8(&packed) || !ReadTable(r_, packed, &local) ||
            !r_.ReadU8(&minCodeSize))
            return End(error, GifError::kTruncated);
        // The codes are gathered whole first, so a cut-off image never becomes a frame.
        std::vector<uint8_t> codes;
        if (!ReadSubBlocks(r_, &codes)) return End(error, GifError::kTruncated);
        if (frame->width > limits_.maxSide || frame->height > limits_.maxSide)
            return End(error, GifError::kTooLarge);
        const size_t pixels = size_t(frame->width) * frame->height;
        if (pixels > (limits_.maxPixelBytes - pixelBytes_) / sizeof(uint32_t))
            return End(error, GifError::kTooLarge);
        const Palette& palette = local.entries() > 0 ? local : global_;
        if (pixels == 0 || palette.entries() == 0) {
            *error = GifError::kBadBlock;
            return Step::kSkipped;
        }
        if (minCodeSize < kMinLzwCodeSize || minCodeSize > kMaxLzwCodeSize) {
            *error = GifError::kBadLzw;
            return Step::kSkipped;  // before any memory is taken for it
        }
        // The image's area is spent from here, decoded or not: a file of images whose codes fail
        // late cannot make the decoder take and clear their memory without bound.
        pixelBytes_ += pixels * sizeof(uint32_t);
        std::vector<uint8_t> indices(pixels, 0);
        size_t written = 0;
        if (!DecodeLzw(codes, minCodeSize, &indices, &written)) {
            *error = GifError::kBadLzw;
            return Step::kSkipped;
        }
        frame->delay = gce.delay;
        frame->disposal = gce.disposal;
        frame->pixels.assign(pixels, 0);  // what the codes did not reach stays transparent
        const std::vector<uint16_t> rows = RowOrder(frame->height, packed & 0x40);
        for (size_t i = 0; i < written; ++i) {
            const uint8_t index = indices[i];
            if (index == gce.transparent) continue;
            const size_t at = size_t(rows[i / frame->width]) * frame->width + i % frame->width;
            frame->pixels[at] = palette.Color(index);
        }
        return Step::kFrame;
    }

    ByteReader r_;
    const Limits& limits_;
    Palette global_;
    size_t pixelBytes_ = 0;
    size_t images_ = 0;  // image blocks met, kept or left out
};

}  // namespace

bool LooksLikeGif(std::span<const uint8_t> data) {
    return data.size() >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
}

DecodeResult Decode(std::span<const uint8_t> data, const Limits& limits) {
    DecodeResult result;
    if (data.size() > limits.maxInputBytes) {
        result.error = GifError::kTooLarge;
        return result;
    }
    if (!LooksLikeGif(data)) return result;
    return Decoder(data, limits).Run();
}

uint32_t FrameDelayMs(const Frame& frame) {
    return frame.delay >= 5 ? uint32_t(frame.delay) * 10 : 100;
}

}  // namespace nqx::gif
