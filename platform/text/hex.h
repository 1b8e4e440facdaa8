// Hexadecimal text of bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nqx::text {

enum class HexCase { kUpper, kLower };

// Two digits per byte.
std::string ToHex(std::span<const uint8_t> bytes, HexCase letters = HexCase::kUpper);
// Accepts either case; nullopt for an odd length or a character that is not a hex digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

}  // namespace nqx::text
