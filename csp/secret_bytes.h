// Bytes that are wiped before their memory is released (keys, hash values, plaintext copies).
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <span>
#include <vector>

namespace nqx::csp {

// Vector-backed byte buffer in which every path that drops or replaces the contents (assignment,
// Assign, shrinking, destruction) cleanses the old bytes first.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t n) : bytes_(n) {}
    SecretBytes(const uint8_t* data, size_t n) : bytes_(data, data + n) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    // The self-check matters because Wipe would otherwise clear the very bytes about to be copied.
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            Wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { Wipe(); }

    void Assign(const uint8_t* data, size_t n) {
        Wipe();
        bytes_.assign(data, data + n);
    }
    // Shrinking cleanses the cut-off tail first. Growing past capacity builds a fresh zeroed
    // buffer, copies into it and move-assigns it, so the old allocation is wiped rather than freed
    // uncleansed by a vector reallocation. For example, size 4 and capacity 4 resized to 8 gives
    // the 4 old bytes followed by 4 zero bytes.
    void Resize(size_t n) {
        if (n < bytes_.size()) OPENSSL_cleanse(bytes_.data() + n, bytes_.size() - n);
        if (n > bytes_.capacity()) {
            SecretBytes grown(n);
            std::copy(bytes_.begin(), bytes_.end(), grown.bytes_.begin());
            *this = std::move(grown);
        } else {
            bytes_.resize(n);
        }
    }
    // clear keeps the capacity, so later growth up to it reuses the already-cleansed allocation.
    void Wipe() {
        if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    std::span<const uint8_t> span() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace nqx::csp
