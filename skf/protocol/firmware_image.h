// A firmware image as the maker's build publishes it, the client checks it when it arrives and the
// token installs it. Only images signed with the maker's key (maker_signature.h) are believed.
//
// Layout (integers little-endian):
//   "NQXF" | u8 format 1 | u8 generation (1, or 2 for models beginning with 'Q')
//   | u16 version length v (1..32) | version, ASCII digits and dots (v)
//   | u32 payload length p | payload (p) | Ed25519 signature over all bytes before it (64)
// Nothing may follow the signature.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/maker_signature.h"

namespace nqx::proto {

struct FirmwareImage {
    uint8_t generation = 1;
    std::string version;
    std::vector<uint8_t> payload;
};

// The hardware generation a token model names: 2 for models beginning with 'Q', else 1.
template <typename Char>
uint8_t GenerationOfModel(std::basic_string_view<Char> model) {
    return !model.empty() && model[0] == Char('Q') ? 2 : 1;
}

enum class FirmwareCheck { kOk, kMalformed, kBadSignature, kWrongGeneration };

// The maker's side: the signed image. Throws std::runtime_error when the crypto library fails.
std::vector<uint8_t> BuildFirmwareImage(const MakerSigningSeed& seed, const FirmwareImage& image);

// Parses and checks an image: its layout, then the signature (nothing of an unsigned image is
// believed, not even its generation), then its generation (0: any). Fills *out, when given, only
// when the answer is kOk.
FirmwareCheck CheckFirmwareImage(const MakerPublicKey& key, uint8_t generation,
                                 std::span<const uint8_t> bytes, FirmwareImage* out = nullptr);

}  // namespace nqx::proto
