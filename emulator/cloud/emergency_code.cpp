#include "emergency_code.h"

#include <algorithm>
#include <vector>

#include "item_cipher.h"

namespace nqx::vcloud {

std::string EmergencyCode(const nqx::vtoken::book::IssuerKey& issuer, std::string_view serial,
                          std::string_view challenge) {
    if (challenge.size() != kChallengeDigits ||
        !std::all_of(challenge.begin(), challenge.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    constexpr std::string_view kKeyLabel = "NQX token data";
    std::vector<uint8_t> info(kKeyLabel.begin(), kKeyLabel.end());
    info.insert(info.end(), serial.begin(), serial.end());
    const auto tokenKey = nqx::vtoken::book::HmacSm3(issuer, info);
    constexpr std::string_view kLabel = "NQX unlock";
    std::vector<uint8_t> message(kLabel.begin(), kLabel.end());
    message.insert(message.end(), challenge.begin(), challenge.end());
    const auto mac = nqx::vtoken::book::HmacSm3(tokenKey, message);
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | mac[size_t(i)];
    std::string code(kChallengeDigits, '0');
    for (size_t i = kChallengeDigits; i-- > 0; n /= 10) code[i] = char('0' + n % 10);
    return code;
}

}  // namespace nqx::vcloud
