// A firmware image as the maker's build publishes it and the token installs it. The token runs
// only images signed with the maker's key (Ed25519), for its own hardware generation.
//
// Layout (integers little-endian):
//   "NQXF" | u8 format 1 | u8 generation (1, or 2 for models beginning with 'Q')
//   | u16 version length v (1..32) | version, ASCII "major.minor.build" (v)
//   | u32 payload length p | payload (p) | Ed25519 signature over all bytes before it (64)
// Nothing may follow the signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqx::vtoken::book {

using FirmwarePublicKey = std::array<uint8_t, 32>;
using FirmwareSigningSeed = std::array<uint8_t, 32>;

struct FirmwareImage {
    uint8_t generation = 1;
    std::string version;
    std::vector<uint8_t> payload;
};

enum class FirmwareCheck { kOk, kMalformed, kBadSignature, kWrongGeneration };

// The maker's side (its build, and tests standing in for it): the signed image.
std::vector<uint8_t> BuildFirmwareImage(const FirmwareSigningSeed& seed, const FirmwareImage& image);
// The public key of a signing seed.
FirmwarePublicKey FirmwareKeyOf(const FirmwareSigningSeed& seed);

// The token's side: parses and checks the image; fills *out only when it is kOk.
FirmwareCheck CheckFirmwareImage(const FirmwarePublicKey& key, uint8_t generation,
                                 std::span<const uint8_t> bytes, FirmwareImage* out);

}  // namespace nqx::vtoken::book
