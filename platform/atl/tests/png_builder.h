// PNG files built in memory for the decoders' tests: chunks with their CRC, image data in stored
// deflate blocks (no compressor needed) or as given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nqx::atl::test {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline uint32_t Crc(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void Chunk(Bytes& out, const char* type, const Bytes& body) {
    Put32(out, static_cast<uint32_t>(body.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, Crc(out.data() + typeAt, out.size() - typeAt));
}

// zlib stream of stored blocks: enough for a decoder test, no compressor needed.
inline Bytes Zlib(const Bytes& raw) {
    Bytes out{0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                   raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(out, b << 16 | a);
    return out;
}

struct PngPicture {
    uint32_t width, height;
    uint8_t depth, colourType;
    Bytes rows;  // each row: filter byte 0, then the samples
    Bytes palette = {};
    Bytes transparency = {};
    uint8_t interlace = 0;
    Bytes imageData = {};  // the IDAT body as given, instead of rows in stored blocks
};

inline Bytes Png(const PngPicture& s) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, s.width);
    Put32(header, s.height);
    header.insert(header.end(), {s.depth, s.colourType, 0, 0, s.interlace});
    Chunk(out, "IHDR", header);
    if (!s.palette.empty()) Chunk(out, "PLTE", s.palette);
    if (!s.transparency.empty()) Chunk(out, "tRNS", s.transparency);
    Chunk(out, "IDAT", s.imageData.empty() ? Zlib(s.rows) : s.imageData);
    Chunk(out, "IEND", {});
    return out;
}

}  // namespace nqx::atl::test
