/*
 * Encodes three bytes at a time into four alphabet characters and pads a short final group with
 * "=". Decoding reverses this one group of four at a time. It rejects a length that is not a
 * multiple of four, any character outside the alphabet, and padding anywhere but the last group.
 */
#include "text/base64.h"

#include <algorithm>

namespace nqx::text {
namespace {

// The index of each character is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // For example, "fo" gives n=2 and v=0x666F00, whose 6-bit slices 25, 38 and 60 become
        // "Zm8", followed by "=".
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        const uint32_t v = uint32_t(bytes[i]) << 16 | (n > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (n > 2 ? uint32_t(bytes[i + 2]) : 0);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(n > 1 ? kAlphabet[v >> 6 & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last two places of the final group. A "=" anywhere else
        // reaches Base64Value and fails as an invalid character.
        const size_t pad = last ? size_t(text[i + 3] == '=') + size_t(text[i + 2] == '=') : 0;
        // One "=" must be the fourth character: in "AB=C" the third is "=", so the text is
        // refused.
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) {
            // Padded places count as zero bits.
            const int d = j >= 4 - pad ? 0 : Base64Value(text[i + j]);
            if (d < 0) return std::nullopt;
            v = v << 6 | uint32_t(d);
        }
        // Two "=" keep one byte, one "=" keeps two.
        out.push_back(uint8_t(v >> 16));
        if (pad < 2) out.push_back(uint8_t(v >> 8));
        if (pad < 1) out.push_back(uint8_t(v));
    }
    return out;
}

}  // namespace nqx::text
