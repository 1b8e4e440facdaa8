// Data the token accepts through dev_Activate, issued by the maker's cloud service for one token:
// activation, the user key, a clock reset and a factory reset. The token checks that the data was
// made for it (a MAC under a key only the issuer and this token can derive) before acting on it.
//
// Layout (integers little-endian):
//   "NQXD" | u8 version 1 | u8 kind | u16 body length n | body (n) | HMAC-SM3(tokenKey, all before) (32)
//   followed by zero bytes only (callers hand over their whole fixed-size buffer).
//   tokenKey = HMAC-SM3(issuerKey, "NQX token data" || serial number)
// Bodies:
//   kActivation   u32 clock (seconds since 1970)
//   kUserKey      the user key, 16 to 256 bytes, encrypted for the token (XOR with
//                 HMAC-SM3(tokenKey, "NQX user key" || u32 counter) blocks) before the MAC
//   kClockReset   the token's reset code (8 ASCII digits) | u32 clock
//   kFactoryReset empty
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace nqx::vtoken::book {

enum class TokenDataKind : uint8_t { kActivation = 1, kUserKey = 2, kClockReset = 3, kFactoryReset = 4 };

inline constexpr size_t kMinUserKey = 16;
inline constexpr size_t kMaxUserKey = 256;

struct TokenData {
    TokenDataKind kind = TokenDataKind::kActivation;
    std::vector<uint8_t> body;
};

using IssuerKey = std::array<uint8_t, 16>;

// The issuer's side (the cloud service, and tests standing in for it).
std::vector<uint8_t> SealTokenData(const IssuerKey& issuer, std::string_view serial, const TokenData& data);

// The key only the issuer and the token with this serial number can derive.
std::array<uint8_t, 32> TokenKey(const IssuerKey& issuer, std::string_view serial);

// The emergency code that unlocks a locked token: for the challenge of eight digits the token
// shows, eight digits of HMAC-SM3(tokenKey, "NQX unlock" || challenge) read as a big-endian
// number. Empty for a challenge that is not eight digits.
inline constexpr size_t kChallengeDigits = 8;
std::string UnlockCode(const IssuerKey& issuer, std::string_view serial, std::string_view challenge);

// The token's side: nullopt for data of another token, damaged, changed or with a body that does
// not fit its kind.
std::optional<TokenData> OpenTokenData(const IssuerKey& issuer, std::string_view serial,
                                       std::span<const uint8_t> bytes);

}  // namespace nqx::vtoken::book
