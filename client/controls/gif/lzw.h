// The variable-length LZW code stream of a GIF image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nqx::gif {

constexpr int kMinLzwCodeSize = 2;
constexpr int kMaxLzwCodeSize = 8;  // the code width then grows to at most 12 bits

// Decodes the codes into colour indices, at most out->size() of them (the rest stay as they
// are). A stream that ends early is accepted; a code size outside 2..8 or a code that names no
// table entry fails.
bool DecodeLzw(std::span<const uint8_t> codes, int minCodeSize, std::vector<uint8_t>* out, size_t* written);

}  // namespace nqx::gif
