// A bounded cursor over bytes: every read either succeeds whole or fails and leaves the cursor
// where it was, so a short or hostile input can only make a parser fail, never run past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace nqx {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t remaining() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* data() const { return data_; }
    std::span<const uint8_t> rest() const { return {data_, size_}; }

    bool ReadU8(uint8_t* out) { return ReadInt(out, 1, true); }
    bool ReadU16Be(uint16_t* out) { return ReadInt(out, 2, true); }
    bool ReadU16Le(uint16_t* out) { return ReadInt(out, 2, false); }
    bool ReadU32Be(uint32_t* out) { return ReadInt(out, 4, true); }
    bool ReadU32Le(uint32_t* out) { return ReadInt(out, 4, false); }
    bool ReadU64Be(uint64_t* out) { return ReadInt(out, 8, true); }
    bool ReadU64Le(uint64_t* out) { return ReadInt(out, 8, false); }

    // A view of the next n bytes.
    bool ReadBytes(size_t n, std::span<const uint8_t>* out) {
        if (n > size_) return false;
        if (out) *out = {data_, n};
        Advance(n);
        return true;
    }
    bool CopyBytes(void* out, size_t n) {
        if (n > size_) return false;
        if (n) std::memcpy(out, data_, n);
        Advance(n);
        return true;
    }
    bool Skip(size_t n) { return ReadBytes(n, nullptr); }

    // The next n bytes as a reader of their own.
    bool ReadSub(size_t n, ByteReader* sub) {
        std::span<const uint8_t> bytes;
        if (!ReadBytes(n, &bytes)) return false;
        *sub = ByteReader(bytes);
        return true;
    }
    // A field preceded by its length; the cursor does not move when either part is short.
    bool ReadU8Prefixed(ByteReader* sub) { return ReadPrefixed(1, true, sub); }
    bool ReadU16BePrefixed(ByteReader* sub) { return ReadPrefixed(2, true, sub); }
    bool ReadU16LePrefixed(ByteReader* sub) { return ReadPrefixed(2, false, sub); }
    bool ReadU32LePrefixed(ByteReader* sub) { return ReadPrefixed(4, false, sub); }

private:
    template <typename T>
    bool ReadInt(T* out, size_t n, bool bigEndian) {
        if (n > size_) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t b = data_[bigEndian ? i : n - 1 - i];
            v = v << 8 | b;
        }
        if (out) *out = static_cast<T>(v);
        Advance(n);
        return true;
    }
    bool ReadPrefixed(size_t lengthBytes, bool bigEndian, ByteReader* sub) {
        ByteReader probe = *this;
        uint64_t n = 0;
        if (!probe.ReadInt(&n, lengthBytes, bigEndian) || !probe.ReadSub(size_t(n), sub)) return false;
        *this = probe;
        return true;
    }
    void Advance(size_t n) {
        data_ += n;
        size_ -= n;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace nqx
