// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nqx::text {

std::string Base64Encode(std::span<const uint8_t> bytes);
// Strict: whole groups of four, padding only at the end, no other characters (no line breaks).
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace nqx::text
