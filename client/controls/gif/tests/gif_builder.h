// Builds GIF files for tests: a real LZW encoder (code widths growing to 12 bits, clear codes when
// the table is full) and the blocks around it, so the decoder meets files like an encoder's.
#pragma once

#include <cstdint>
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace nqx::gif::test {

// The output starts with a clear code and ends with the end code. The table maps a (code, next
// index) pair to the code of the longer string. The current string keeps growing while each pair
// is known; on a new pair the string's code is emitted and a new string starts from that index.
inline std::vector<uint8_t> EncodeLzw(const std::vector<uint8_t>& indices, int minCodeSize) {
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int count = 0;
    int codeSize = minCodeSize + 1;
    // Codes are packed least significant bit first, at the width in force when each is emitted.
    // Whole bytes leave at once, and the leftover bits go out as one final partial byte after the
    // end code.
    auto emit = [&](uint32_t code) {
        buffer |= code << count;
        count += codeSize;
        while (count >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    };
    const uint32_t clear = 1u << minCodeSize;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    emit(clear);
    if (!indices.empty()) {
        uint32_t prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            const auto key = std::make_pair(prefix, indices[i]);
            if (auto found = table.find(key); found != table.end()) {
                prefix = found->second;
                continue;
            }
            emit(prefix);
            // At 4096 codes no entry is made: a clear code goes out at 12 bits, and the table, the
            // next code and the width all start over.
            if (next < 4096) {
                table[key] = next++;
                // The width grows when next passes 1 << codeSize, one entry later than the
                // decoder's next == 1 << codeSize test, because the decoder makes each entry one
                // code behind the encoder. With minCodeSize 2, 3-bit codes last until entry 8 is
                // made and next becomes 9.
                if (next > (1u << codeSize) && codeSize < 12) ++codeSize;
            } else {
                emit(clear);
                table.clear();
                next = clear + 2;
                codeSize = minCodeSize + 1;
            }
            prefix = indices[i];
        }
        emit(prefix);
    }
    emit(clear + 1);
    if (count > 0) out.push_back(uint8_t(buffer));
    return out;
}

struct FrameDesc {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width * height
    int delay = -1;                // -1: no graphic control extension
    uint8_t disposal = 0;
    int transparent = -1;
    std::vector<uint8_t> localTable;  // RGB triples, a power of two of them, or empty
    bool interlaced = false;
};

class GifBuilder {
public:
    // A logical screen with a global table (RGB triples; a power of two of them, at least two).
    GifBuilder(uint16_t width, uint16_t height, std::vector<uint8_t> globalTable, uint8_t background = 0) {
        bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
        U16(width);
        U16(height);
        bytes_.push_back(globalTable.empty() ? 0 : uint8_t(0x80 | TableBits(globalTable)));
        bytes_.push_back(background);
        bytes_.push_back(0);
        bytes_.insert(bytes_.end(), globalTable.begin(), globalTable.end());
    }

    GifBuilder& Comment(const std::vector<uint8_t>& text) {
        bytes_.push_back(0x21);
        bytes_.push_back(0xFE);
        SubBlocks(text);
        return *this;
    }
    GifBuilder& Application() {
        const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        bytes_.insert(bytes_.end(), std::begin(loop), std::end(loop));
        return *this;
    }
    GifBuilder& Frame(const FrameDesc& f, int minCodeSize = 8) {
        // The control extension is written only for a delay of 0 or more, and it is 8 bytes in
        // all, which the tests count on to find the image fields. Bit 0 of its packed byte flags
        // transparency, and bits 2 to 4 hold the disposal.
        if (f.delay >= 0) {
            const uint8_t packed = uint8_t((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0));
            bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, packed, uint8_t(f.delay), uint8_t(f.delay >> 8),
                                         uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
        }
        bytes_.push_back(0x2C);
        U16(f.x);
        U16(f.y);
        U16(f.width);
        U16(f.height);
        uint8_t packed = f.interlaced ? 0x40 : 0;
        if (!f.localTable.empty()) packed |= uint8_t(0x80 | TableBits(f.localTable));
        bytes_.push_back(packed);
        bytes_.insert(bytes_.end(), f.localTable.begin(), f.localTable.end());
        bytes_.push_back(uint8_t(minCodeSize));
        std::vector<uint8_t> order = f.indices;
        // Rows are written in pass order, which the decoder's row order undoes; for 9 rows the
        // order is 0, 8, 4, 2, 6, 1, 3, 5, 7.
        if (f.interlaced) {
            order.clear();
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < f.height; y += kStep[pass])
                    order.insert(order.end(), f.indices.begin() + y * f.width,
                                 f.indices.begin() + (y + 1) * f.width);
        }
        SubBlocks(EncodeLzw(order, minCodeSize));
        return *this;
    }
    std::vector<uint8_t> Finish() {
        bytes_.push_back(0x3B);
        return bytes_;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    // The header's size field n means 2 << n entries, so this picks the smallest n whose count
    // covers the table: 4 entries give 1, and 2 entries give 0.
    static int TableBits(const std::vector<uint8_t>& table) {
        int bits = 0;
        while ((2u << bits) < table.size() / 3) ++bits;
        return bits;
    }
    void U16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    // Data goes out in chunks of at most 255 bytes, each behind a length byte, then the empty
    // block. 600 bytes become 255, 255 and 90, and no data gives only the 0.
    void SubBlocks(const std::vector<uint8_t>& data) {
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            bytes_.push_back(uint8_t(n));
            bytes_.insert(bytes_.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
        }
        bytes_.push_back(0);
    }

    std::vector<uint8_t> bytes_;
};

// Four colours: red, green, blue, white.
inline std::vector<uint8_t> FourColours() {
    return {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
}

}  // namespace nqx::gif::test
