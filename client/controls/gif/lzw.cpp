#include "gif/lzw.h"

#include <array>

namespace nqx::gif {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr uint32_t kTableSize = 1u << kMaxCodeBits;

// Least significant bit first, as GIF packs its codes.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Read(int bits, uint32_t* out) {
        while (count_ < bits) {
            if (at_ == bytes_.size()) return false;
            buffer_ |= uint32_t(bytes_[at_++]) << count_;
            count_ += 8;
        }
        *out = buffer_ & ((1u << bits) - 1);
        buffer_ >>= bits;
        count_ -= bits;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    uint32_t buffer_ = 0;
    int count_ = 0;
};

}  // namespace

bool DecodeLzw(std::span<const uint8_t> codes, int minCodeSize, std::vector<uint8_t>* out, size_t* written) {
    *written = 0;
    if (minCodeSize < kMinLzwCodeSize || minCodeSize > kMaxLzwCodeSize) return false;
    const uint32_t clear = 1u << minCodeSize;
    const uint32_t end = clear + 1;
    // Every entry is an earlier entry (prefix) plus one index (suffix); first is the index the
    // entry's string begins with. Prefixes are always smaller codes, so a walk ends.
    std::array<uint16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> first{};
    std::array<uint8_t, kTableSize> stack{};
    for (uint32_t c = 0; c < clear; ++c) {
        suffix[c] = first[c] = uint8_t(c);
    }
    int codeSize = minCodeSize + 1;
    uint32_t next = clear + 2;
    int64_t previous = -1;
    BitReader bits(codes);
    const size_t capacity = out->size();
    uint32_t code = 0;
    while (*written < capacity && bits.Read(codeSize, &code)) {
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code > clear) return false;  // the first code after a clear is an index
        } else {
            if (code > next) return false;
            const uint8_t head = code == next ? first[previous] : first[code];
            // A full table stays as it is until the next clear code.
            if (next < kTableSize) {
                prefix[next] = uint16_t(previous);
                suffix[next] = head;
                first[next] = first[previous];
                ++next;
                if (next == (1u << codeSize) && codeSize < kMaxCodeBits) ++codeSize;
            }
            if (code >= next) return false;  // the entry it names could not be made
        }
        size_t depth = 0;
        uint32_t walk = code;
        while (walk > end) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = uint8_t(walk);
        while (depth > 0 && *written < capacity) (*out)[(*written)++] = stack[--depth];
        previous = code;
    }
    return true;
}

}  // namespace nqx::gif
