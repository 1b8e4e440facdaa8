// Builds bytes either into a caller's fixed buffer or into a growing vector. A write that does
// not fit fails, writes nothing and makes the writer fail from then on (ok() turns false), so a
// builder can run its writes and check once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <algorithm>
#include <utility>
#include <vector>

namespace nqx {

class ByteWriter {
public:
    ByteWriter() : growable_(true) {}
    explicit ByteWriter(std::span<uint8_t> buffer) : fixed_(buffer) {}

    bool ok() const { return ok_; }
    size_t size() const { return size_; }
    std::span<const uint8_t> written() const { return {base(), size_}; }
    // The bytes of a growable writer.
    std::vector<uint8_t> Take() {
        vec_.resize(size_);
        size_ = 0;
        return std::move(vec_);
    }

    bool WriteU8(uint8_t v) { return WriteInt(v, 1, true); }
    bool WriteU16Be(uint16_t v) { return WriteInt(v, 2, true); }
    bool WriteU16Le(uint16_t v) { return WriteInt(v, 2, false); }
    bool WriteU32Be(uint32_t v) { return WriteInt(v, 4, true); }
    bool WriteU32Le(uint32_t v) { return WriteInt(v, 4, false); }
    bool WriteU64Le(uint64_t v) { return WriteInt(v, 8, false); }
    bool WriteBytes(std::span<const uint8_t> bytes) { return WriteBytes(bytes.data(), bytes.size()); }
    bool WriteBytes(const void* p, size_t n) {
        uint8_t* dst = Reserve(n);
        if (!dst) return false;
        if (n) std::memcpy(dst, p, n);
        return true;
    }
    bool WriteZeros(size_t n) {
        uint8_t* dst = Reserve(n);
        if (!dst) return false;
        if (n) std::memset(dst, 0, n);
        return true;
    }
    // Overwrites two bytes already written, e.g. a length known only at the end.
    bool PatchU16Be(size_t offset, uint16_t v) {
        if (!ok_ || offset + 2 > size_) return ok_ = false;
        base()[offset] = uint8_t(v >> 8);
        base()[offset + 1] = uint8_t(v);
        return true;
    }

private:
    uint8_t* base() { return growable_ ? vec_.data() : fixed_.data(); }
    const uint8_t* base() const { return growable_ ? vec_.data() : fixed_.data(); }

    uint8_t* Reserve(size_t n) {
        if (!ok_) return nullptr;
        if (growable_) {
            if (vec_.size() < size_ + n) vec_.resize(std::max(size_ + n, vec_.size() * 2));
        } else if (n > fixed_.size() - size_) {
            ok_ = false;
            return nullptr;
        }
        uint8_t* p = base() + size_;
        size_ += n;
        return p;
    }
    bool WriteInt(uint64_t v, size_t n, bool bigEndian) {
        uint8_t* dst = Reserve(n);
        if (!dst) return false;
        for (size_t i = 0; i < n; ++i) dst[bigEndian ? n - 1 - i : i] = uint8_t(v >> (8 * i));
        return true;
    }

    std::span<uint8_t> fixed_;
    std::vector<uint8_t> vec_;
    size_t size_ = 0;
    bool growable_ = false;
    bool ok_ = true;
};

}  // namespace nqx
