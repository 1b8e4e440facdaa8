/*
 * Decodes 8-bit RGB or RGBA PNG files without interlacing straight into rows the caller supplies.
 * StreamPngAsBgr first checks the header and the whole chunk list, answering kOtherKind with
 * nothing written for anything unusual. Only then does it call begin and inflate the collected
 * IDAT data one row at a time through Inflater. Unfilter undoes each row against the previous one,
 * and the row is written as BGR or BGRA at row(y).
 */
#include "png_stream.h"

#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "png_chunks.h"
#include "png_decode.h"

namespace nqx::atl {
namespace {

class Inflater {
public:
    // ok_ records whether inflateInit succeeded, so the destructor ends only a stream that was
    // started.
    Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

// Picks whichever of left (a), above (b) and upper left (c) lies nearest a + b - c, preferring a,
// then b, on ties: a 10, b 20, c 15 gives p 15 and distances 5, 5 and 0, so 15.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row's filter in place; prior is the row above, unfiltered (zeros above the first).
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            // The first bpp bytes have no left neighbour and stay unchanged; sums wrap modulo 256.
            for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (size_t i = 0; i < n; ++i) {
                // The sum is taken in int, so it is halved before it wraps.
                const int left = i >= bpp ? row[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + ((left + prior[i]) >> 1));
            }
            return true;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                const int left = i >= bpp ? row[i - bpp] : 0, upLeft = i >= bpp ? prior[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + Paeth(left, prior[i], upLeft));
            }
            return true;
        // A filter type above 4 makes the caller answer kFailed.
        default:
            return false;
    }
}

}  // namespace

StreamedPng StreamPngAsBgr(std::span<const uint8_t> bytes, const std::function<bool(const PngHeader&)>& begin,
                           const std::function<uint8_t*(int y)>& row) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes: the signature, the IHDR length and type, its 13 data bytes and its CRC.
    constexpr size_t kHeaderEnd = 8 + 8 + 13 + 4;
    if (bytes.size() < kHeaderEnd || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return StreamedPng::kOtherKind;
    ByteReader reader(bytes);
    reader.Skip(8);  // the signature
    PngChunkHead head;
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0, compression = 0, filterMethod = 0, interlace = 0;
    if (!ReadPngChunkHead(reader, &head) || head.length != 13 || !head.Is("IHDR") ||
        !reader.ReadU32Be(&width) || !reader.ReadU32Be(&height) || !reader.ReadU8(&depth) ||
        !reader.ReadU8(&colourType) || !reader.ReadU8(&compression) || !reader.ReadU8(&filterMethod) ||
        !reader.ReadU8(&interlace) || !reader.Skip(4))
        return StreamedPng::kOtherKind;
    if (width == 0 || height == 0 || width > uint32_t{kMaxPngSide} || height > uint32_t{kMaxPngSide} ||
        int64_t{width} * int64_t{height} > kMaxPngPixels)
        return StreamedPng::kOtherKind;
    // Compression, filter method and interlacing all 0: the one layout taken here.
    if (depth != 8 || (colourType != 2 && colourType != 6) || compression != 0 || filterMethod != 0 ||
        interlace != 0)
        return StreamedPng::kOtherKind;

    // The whole chunk list is checked before anything is written; whatever is unusual in it is
    // left to the general decoder.
    std::vector<std::span<const uint8_t>> imageData;
    bool ended = false;
    // The walk stops at IEND, and nothing after it is read. IDAT data stay as views into bytes.
    while (!ended && ReadPngChunkHead(reader, &head)) {
        std::span<const uint8_t> data;
        if (!ReadPngChunkData(reader, head, &data)) return StreamedPng::kOtherKind;
        if (head.Is("IDAT")) {
            imageData.push_back(data);
        } else if (head.Is("IEND")) {
            ended = true;
        } else if (head.Is("tRNS") || head.Is("IHDR") || (head.Is("PLTE") && !imageData.empty())) {
            return StreamedPng::kOtherKind;
        } else if (head.Critical() && !head.Is("PLTE")) {
            return StreamedPng::kOtherKind;  // an unknown critical chunk
        }
    }
    if (!ended || imageData.empty()) return StreamedPng::kOtherKind;

    const PngHeader header{static_cast<int>(width), static_cast<int>(height), colourType == 6};
    if (!begin(header)) return StreamedPng::kFailed;

    Inflater inflater;
    if (!inflater.ok()) return StreamedPng::kFailed;
    z_stream& zs = inflater.stream();
    const size_t bpp = header.alpha ? 4 : 3;
    // Width 100 with alpha gives a stride of 400, so each inflated row is 401 bytes including its
    // filter byte.
    const size_t stride = size_t{width} * bpp;
    // Each row as inflated: its filter byte, then the samples.
    std::vector<uint8_t> current(stride + 1), previous(stride + 1, 0);
    size_t nextChunk = 0;
    for (int y = 0; y < header.height; ++y) {
        zs.next_out = current.data();
        zs.avail_out = static_cast<uInt>(stride + 1);
        while (zs.avail_out > 0) {
            // The next IDAT piece is fed once the current one is used up; running out with the row
            // unfilled means the data are short.
            if (zs.avail_in == 0) {
                if (nextChunk == imageData.size()) return StreamedPng::kFailed;  // image data too short
                zs.next_in = const_cast<Bytef*>(imageData[nextChunk].data());
                zs.avail_in = static_cast<uInt>(imageData[nextChunk].size());
                ++nextChunk;
                continue;
            }
            const int result = inflate(&zs, Z_NO_FLUSH);
            // The stream ending before the row is full means truncated data.
            if (result == Z_STREAM_END && zs.avail_out > 0) return StreamedPng::kFailed;
            if (result != Z_OK && result != Z_STREAM_END) return StreamedPng::kFailed;
        }
        if (!Unfilter(current[0], current.data() + 1, previous.data() + 1, stride, bpp))
            return StreamedPng::kFailed;
        uint8_t* to = row(y);
        if (!to) return StreamedPng::kFailed;
        const uint8_t* from = current.data() + 1;
        for (uint32_t x = 0; x < width; ++x, from += bpp, to += bpp) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (bpp == 4) to[3] = from[3];
        }
        // The finished row becomes the prior row. The other buffer is then overwritten whole,
        // because inflate fills all stride + 1 bytes.
        std::swap(current, previous);
    }
    return StreamedPng::kDone;
}

}  // namespace nqx::atl
