// Settings of the provider, read from HKLM\SOFTWARE\Norqal\VxImpl: the token's device-authentication
// key ("DevAuthKey", 16 bytes, REG_BINARY) and the PINs a new "_DEF_CSP_APP" is created with
// ("AdminPin", "UserPin", 8 digits each, REG_SZ). The installation writes them; nothing is built in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "secret_bytes.h"

namespace nqx::csp {

std::optional<std::array<uint8_t, 16>> ReadDeviceAuthKey();
// The PIN when it is present and exactly 8 digits.
std::optional<std::string> ReadApplicationPin(const wchar_t* valueName);

}  // namespace nqx::csp
