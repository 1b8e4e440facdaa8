// Values the token link shares with the token's issuing and firmware: the device authentication
// key and the frame-MAC IV. One definition, read by the library and the virtual token alike.
// Neither is ever written to a log.
#pragma once

#include <array>
#include <cstdint>

namespace nqx::link {

using Key16 = std::array<uint8_t, 16>;

struct LinkSettings {
    Key16 deviceAuthKey;  // the device authentication key (SM4)
    Key16 frameMacIv;     // the IV of every frame MAC
};

// The configured values.
const LinkSettings& CurrentLinkSettings();

}  // namespace nqx::link
