// The binding token a second-generation token is opened with: 64 bytes the service issues at the
// binding (and again at a factory reset), kept by Prefstore per serial number as hexadecimal text.
// Whether the client holds a usable one is separate from the bytes: a token opened before the
// binding is opened with whatever the bytes were.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

class BindToken {
public:
    static constexpr size_t kLength = 64;

    BindToken() = default;
    BindToken(const BindToken&) = default;
    BindToken& operator=(const BindToken&) = default;
    ~BindToken() { ::SecureZeroMemory(bytes_.data(), bytes_.size()); }

    // The bytes OpenVXDevice takes (always kLength of them).
    const unsigned char* Bytes() const { return bytes_.data(); }
    bool Usable() const { return usable_; }

    // A token just received: kept and usable.
    void Store(const unsigned char (&bytes)[kLength]) {
        for (size_t i = 0; i < kLength; ++i) bytes_[i] = bytes[i];
        usable_ = true;
    }
    // The stored text (80 to 82 hexadecimal characters, as the binding keeps it) decoded; false, and
    // the token not usable, when the text is not such.
    bool LoadHex(const char* text, size_t length);
    // No usable token any more (the bytes stay what the next open is given).
    void Drop() { usable_ = false; }

private:
    std::array<unsigned char, kLength> bytes_{};
    bool usable_ = false;
};
