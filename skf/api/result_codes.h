// The one table that turns what the token link reports into the interface's result codes
// (skf_interface.h). The link carries no such codes of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "skf_interface.h"

namespace nqx::skf {

inline constexpr uint32_t kStatusBase = 0x0A000000;
// SKF_ConnectDev / SKF_DisConnectDev when the device cannot be opened or closed.
inline constexpr uint32_t kConnectFailed = 6;
// SKF_ClearSecureState with a null handle.
inline constexpr uint32_t kClearNullHandle = 0xFFFFFFFF;

// How one command fared below this layer.
enum class ApduStatus : uint8_t {
    kAnswered,      // the token answered with a status word
    kNoAnswer,      // no, short, malformed or unauthenticated answer
    kNotSendable,   // the request could not be framed (too long, malformed)
    kUnknownDevice  // the device is not open (any more)
};

struct ApduReply {
    ApduStatus status = ApduStatus::kNoAnswer;
    uint16_t sw = 0;
    std::vector<uint8_t> data;
};

// 90 00 is success; any other status word w becomes 0x0A000000 | w.
uint32_t ResultOf(const ApduReply& reply);

}  // namespace nqx::skf
