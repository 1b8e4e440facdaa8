// The raw RSA public-key operation (no padding) that carries the channel's session key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nqx::link {

// block^e mod n, all big-endian; block must be exactly as long as the modulus. False on any
// failure (also for a block not below the modulus).
bool RsaPublicRaw(std::span<const uint8_t> modulus, std::span<const uint8_t> exponent,
                  std::span<const uint8_t> block, std::vector<uint8_t>* out);

}  // namespace nqx::link
