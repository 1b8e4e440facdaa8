/*
 * Writes each byte as two digits, high nibble first, from a table of the chosen letter case.
 * Decoding reads pairs of characters and gives up at the first pair that holds a non-digit.
 */
#include "text/hex.h"

namespace nqx::text {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ToHex(std::span<const uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // For example, 0x5A gives '5' then 'A'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    // Sized up front; empty text gives an empty vector, not nullopt.
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, "7f" gives hi 7 and lo 15, so 0x7F.
        out[i] = uint8_t(hi << 4 | lo);
    }
    return out;
}

}  // namespace nqx::text
