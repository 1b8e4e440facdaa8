// The maker's Ed25519 signature: the maker's build signs firmware images and installers with its
// seed; the client and the token check them against the maker's public key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nqx::proto {

using MakerPublicKey = std::array<uint8_t, 32>;
using MakerSigningSeed = std::array<uint8_t, 32>;
inline constexpr size_t kMakerSignatureSize = 64;

// The maker's side (its build, and the virtual cloud and tests standing in for it). Both throw
// std::runtime_error when the crypto library fails.
MakerPublicKey MakerKeyOf(const MakerSigningSeed& seed);
std::vector<uint8_t> MakerSign(const MakerSigningSeed& seed, std::span<const uint8_t> data);

// True only for a signature of exactly kMakerSignatureSize bytes that key made over data.
bool MakerSigned(const MakerPublicKey& key, std::span<const uint8_t> data,
                 std::span<const uint8_t> signature);

}  // namespace nqx::proto
