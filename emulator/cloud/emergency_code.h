// The emergency code that unlocks a locked token: the token shows a challenge of eight digits,
// the service answers with eight digits that only it and that token can derive (UnlockCode in
// token_data.h, the definition the token checks with).
#pragma once

#include <string>
#include <string_view>

#include "token_data.h"

namespace nqx::vcloud {

using nqx::vtoken::book::kChallengeDigits;

// Empty for a challenge that is not eight digits.
std::string EmergencyCode(const nqx::vtoken::book::IssuerKey& issuer, std::string_view serial,
                          std::string_view challenge);

}  // namespace nqx::vcloud
