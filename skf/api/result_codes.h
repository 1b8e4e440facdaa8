// Result codes of the smart-key interface and the one table that turns what the token link reports
// into them. The link carries no such codes of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace nqx::skf {

inline constexpr uint32_t SAR_OK = 0x00000000;
inline constexpr uint32_t SAR_FAIL = 0x0A000001;
inline constexpr uint32_t SAR_UNKNOWNERR = 0x0A000002;
inline constexpr uint32_t SAR_INVALIDHANDLEERR = 0x0A000005;
inline constexpr uint32_t SAR_INVALIDPARAMERR = 0x0A000006;
inline constexpr uint32_t SAR_NAMELENERR = 0x0A000009;
inline constexpr uint32_t SAR_TIMEOUTERR = 0x0A00000F;
inline constexpr uint32_t SAR_INDATALENERR = 0x0A000010;
inline constexpr uint32_t SAR_INDATAERR = 0x0A000011;
inline constexpr uint32_t SAR_RSADECERR = 0x0A000019;
inline constexpr uint32_t SAR_KEYNOTFOUNTERR = 0x0A00001B;
inline constexpr uint32_t SAR_BUFFER_TOO_SMALL = 0x0A000020;
inline constexpr uint32_t SAR_DEVICE_REMOVED = 0x0A000023;
inline constexpr uint32_t SAR_PIN_INCORRECT = 0x0A000024;
inline constexpr uint32_t SAR_PIN_LOCKED = 0x0A000025;
inline constexpr uint32_t SAR_PIN_INVALID = 0x0A000026;
inline constexpr uint32_t SAR_PIN_LEN_RANGE = 0x0A000027;
inline constexpr uint32_t SAR_APPLICATION_NOT_EXISTS = 0x0A00002E;
inline constexpr uint32_t SAR_NO_ROOM = 0x0A000030;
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
