// The token's item encryption: a deterministic authenticated cipher (SIV construction) under the
// item key that never leaves the token. The same text under the same key always gives the same
// bytes (the site store finds accounts by comparing encryptions); a changed byte or another
// token's key makes decryption fail.
//
//   sealed = 0x01 || siv (16) || SM4-CTR(encKey, siv, plain),  siv = HMAC-SM3(macKey, plain)[0..16)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nqx::vtoken::book {

struct ItemKey {
    std::array<uint8_t, 16> enc{};
    std::array<uint8_t, 16> mac{};
};

std::vector<uint8_t> SealItem(const ItemKey& key, std::span<const uint8_t> plain);
std::optional<std::vector<uint8_t>> OpenItem(const ItemKey& key, std::span<const uint8_t> sealed);

// HMAC with SM3 (RFC 2104 over SM3's 64-byte blocks).
std::array<uint8_t, 32> HmacSm3(std::span<const uint8_t> key, std::span<const uint8_t> data);

}  // namespace nqx::vtoken::book
