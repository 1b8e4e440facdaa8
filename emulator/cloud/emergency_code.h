// The emergency code that unlocks a locked token: the token shows a challenge of eight digits,
// the service answers with eight digits that only it and that token can derive.
//   code = 8 decimal digits of HMAC-SM3(tokenKey, "NQX unlock" || challenge), tokenKey as in
//   token_data.h. The token side is to check it with this same definition.
#pragma once

#include <string>
#include <string_view>

#include "token_data.h"

namespace nqx::vcloud {

inline constexpr size_t kChallengeDigits = 8;

// Empty for a challenge that is not eight digits.
std::string EmergencyCode(const nqx::vtoken::book::IssuerKey& issuer, std::string_view serial,
                          std::string_view challenge);

}  // namespace nqx::vcloud
