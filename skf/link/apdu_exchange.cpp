// The APDU exchange over the frame transport: the library's form (Lc and Le little-endian) turned
// to the wire's, the answer 60 L data SW taken apart into data and a GM/T 0016 result.
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/link_settings.h"
#include "link/token_link.h"
#include "link/token_link_state.h"

namespace nqx::link {
namespace {

constexpr size_t kApduHeaderSize = 8;
constexpr auto& kGenRandom = Command("GM_GEN_RANDOM");

uint32_t FromStatusWord(uint16_t sw) {
    return sw == 0x9000 ? kSarOk : kSarStatusBase | sw;
}

}  // namespace

uint32_t TokenLink::ExchangeApdu(DeviceHandle device, std::span<const uint8_t> apdu, std::span<uint8_t> out,
                                 uint32_t* outLength) {
    if (apdu.size() < kApduHeaderSize) return kSarInData;
    const SlotChannel channel = state_->ChannelOf(device);
    const bool secure = channel.slot >= 0 && channel.secure;
    if (apdu.size() > (secure ? kMaxProtectedApdu : kMaxClearApdu)) return kSarInDataLen;

    std::vector<uint8_t> wire(apdu.begin(), apdu.end());
    std::swap(wire[4], wire[5]);
    std::swap(wire[6], wire[7]);
    std::vector<uint8_t> answer;
    TransmitFrame(device, wire, &answer);

    ByteReader r(answer);
    uint16_t m = 0;
    if (!r.ReadU16Be(&m) || m != answer.size() - 2) return kSarFail;
    if (m == 2) {
        uint16_t sw = 0;
        r.ReadU16Be(&sw);
        return FromStatusWord(sw);
    }
    uint8_t tag = 0, first = 0;
    if (answer.size() < 6 || !r.ReadU8(&tag) || tag != 0x60 || !r.ReadU8(&first)) return kSarFail;
    size_t length = first, field = 1;
    if (first & 0x80) {
        uint8_t second = 0;
        if (!r.ReadU8(&second)) return kSarFail;
        length = size_t(first & 0x7F) << 8 | second;
        field = 2;
    }
    if (answer.size() - field - 5 != length) return kSarFail;
    std::span<const uint8_t> data;
    uint16_t sw = 0;
    if (!r.ReadBytes(length, &data) || !r.ReadU16Be(&sw)) return kSarFail;
    if (out.data() && length) {
        if (length > out.size()) {
            if (outLength) *outLength = uint32_t(length);
            return kSarBufferTooSmall;
        }
        std::memcpy(out.data(), data.data(), length);
    }
    if (outLength) *outLength = uint32_t(length);
    return FromStatusWord(sw);
}

uint32_t TokenLink::ExchangeMacApdu(DeviceHandle device, std::span<const uint8_t> apdu,
                                    std::span<uint8_t> out, uint32_t* outLength) {
    if (apdu.size() < kApduHeaderSize) return kSarInData;
    const uint16_t lc = uint16_t(apdu[4] | apdu[5] << 8);
    if (apdu.size() != kApduHeaderSize + lc) return kSarInData;
    const uint8_t cla = apdu[0];
    if (!(cla & 0x04)) return ExchangeApdu(device, apdu, out, outLength);

    // The data after their first two bytes travel encrypted in whole blocks; anything else
    // would go in the clear, so it is refused.
    if (lc < 2 || (lc - 2) == 0 || (lc - 2) % 16 != 0) return kSarInDataLen;
    const Key16& key = CurrentLinkSettings().deviceAuthKey;

    const size_t n = kApduHeaderSize + lc;  // header and data, before the MAC
    std::vector<uint8_t> buffer((n + 4 + 15) / 16 * 16 + 16, 0);
    std::memcpy(buffer.data(), apdu.data(), apdu.size());
    if (Sm4Cipher(key.data(), buffer.data() + kApduHeaderSize + 2, buffer.data() + kApduHeaderSize + 2,
                  lc - 2) != 0)
        return kSarInDataLen;

    // The MAC's initial value: 8 random bytes of the token, then 8 zero bytes. Without them the
    // exchange stops.
    uint8_t random[8] = {};
    uint32_t got = 0;
    const uint8_t ask[8] = {kGenRandom.sendCla, kGenRandom.ins, 0, 0, 0, 0, 8, 0};
    const uint32_t randomResult = ExchangeApdu(device, ask, random, &got);
    if (randomResult != kSarOk) {
        std::memset(buffer.data(), 0, buffer.size());
        return randomResult;
    }
    if (got != sizeof random) {
        std::memset(buffer.data(), 0, buffer.size());
        return kSarFail;
    }

    const uint16_t newLc = uint16_t(lc + 4);
    buffer[4] = uint8_t(newLc);
    buffer[5] = uint8_t(newLc >> 8);
    buffer[n] = 0x80;
    uint8_t chain[16] = {};
    std::memcpy(chain, random, 8);
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    const size_t blocks = (n + 15) / 16;
    for (size_t b = 0; b < blocks; ++b) {
        for (int i = 0; i < 16; ++i) chain[i] ^= buffer[b * 16 + size_t(i)];
        Sm4CryptEcb(&ctx, 16, chain, chain);
    }
    std::memcpy(buffer.data() + n, chain, 4);
    const uint32_t result = ExchangeApdu(device, {buffer.data(), n + 4}, out, outLength);
    std::memset(buffer.data(), 0, buffer.size());
    return result;
}

uint32_t TokenLink::Transmit(DeviceHandle device, std::span<const uint8_t> command, std::span<uint8_t> out,
                             uint32_t* outLength) {
    if (!outLength) return kSarInvalidHandle;
    if (command.size() < kApduHeaderSize) return kSarInData;
    if (!out.data()) {
        *outLength = uint32_t(command[command.size() - 2] | command[command.size() - 1] << 8);
        return kSarOk;
    }
    return ExchangeApdu(device, command, out, outLength);
}

}  // namespace nqx::link
