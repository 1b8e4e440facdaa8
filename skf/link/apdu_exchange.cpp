// The APDU exchange over the frame transport: the library's form (Lc and Le little-endian) turned
// to the wire's, the answer 60 L data SW taken apart into data and status word.
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "link/link_settings.h"
#include "link/machine_mutex.h"
#include "link/token_link.h"
#include "link/token_link_state.h"

namespace nqx::link {
namespace {

constexpr auto& kGenRandom = Command("GM_GEN_RANDOM");

// Zeroes a buffer that held key material on every way out.
struct Wipe {
    std::vector<uint8_t>& bytes;
    ~Wipe() { std::memset(bytes.data(), 0, bytes.size()); }
};

// Holds the device's exchange mutex from the challenge to the command it seeds; a prompt of the
// token may end it earlier (ExchangeWithContinuations). Lives inside the call on the device.
class ChallengeHold {
public:
    explicit ChallengeHold(LinkDevice& device) : device_(device) {
        device_.challengeHold = AcquireMachineMutex(device_.exchangeMutex);
    }
    ~ChallengeHold() { device_.challengeHold.reset(); }
    ChallengeHold(const ChallengeHold&) = delete;
    ChallengeHold& operator=(const ChallengeHold&) = delete;
    explicit operator bool() const { return device_.challengeHold != nullptr; }

private:
    LinkDevice& device_;
};

}  // namespace

LinkResult TokenLink::ExchangeApdu(DeviceHandle device, std::span<const uint8_t> apdu, ApduReply* reply) {
    *reply = ApduReply{};
    std::vector<uint8_t> wire;
    if (!SwapApduLengths(apdu, &wire)) return LinkResult::kBadRequest;
    const SlotChannel channel = state_->ChannelOf(device);
    const bool secure = channel.slot >= 0 && channel.secure;
    if (apdu.size() > (secure ? kMaxProtectedApdu : kMaxClearApdu)) return LinkResult::kBadLength;

    std::vector<uint8_t> framedAnswer;
    const LinkResult r = TransmitFrame(device, wire, &framedAnswer);
    if (r != LinkResult::kOk) return r;
    ByteReader framed(framedAnswer);
    ByteReader body;
    if (!framed.ReadU16BePrefixed(&body) || !framed.empty()) return LinkResult::kBadAnswer;
    const std::span<const uint8_t> payload = body.rest();
    if (DecodeBareStatus(payload, &reply->sw)) return LinkResult::kOk;
    ApduAnswer answer;
    if (!DecodeApduAnswer(payload, kAnswerTag, &answer)) return LinkResult::kBadAnswer;
    reply->sw = answer.sw;
    reply->data.assign(answer.data.begin(), answer.data.end());
    return LinkResult::kOk;
}

LinkResult TokenLink::ExchangeMacApdu(DeviceHandle device, std::span<const uint8_t> apdu, ApduReply* reply) {
    *reply = ApduReply{};
    if (apdu.size() < kApduHeaderSize) return LinkResult::kBadRequest;
    const uint16_t lc = LibraryApduLc(apdu);
    if (apdu.size() != kApduHeaderSize + lc) return LinkResult::kBadRequest;
    if (!(apdu[0] & 0x04)) return ExchangeApdu(device, apdu, reply);
    // The token's random number seeds this command's MAC, and the token keeps one for all its
    // callers: no other call on this handle, nor on any other handle or program, draws one between.
    const auto call = state_->CallOn(device);
    if (!call) return LinkResult::kUnknownDevice;
    ChallengeHold hold(call->device());
    if (!hold) return LinkResult::kNoMutex;

    // The data after their first two bytes travel encrypted in whole blocks; anything else
    // would go in the clear, so it is refused.
    if (lc < 2 || (lc - 2) == 0 || (lc - 2) % 16 != 0) return LinkResult::kBadLength;
    const Key16& key = CurrentLinkSettings().deviceAuthKey;

    // The MAC's initial value: 8 random bytes of the token, then 8 zero bytes. Without them the
    // exchange stops.
    const uint8_t ask[8] = {kGenRandom.sendCla, kGenRandom.ins, 0, 0, 0, 0, 8, 0};
    ApduReply random;
    const LinkResult got = ExchangeApdu(device, ask, &random);
    if (got != LinkResult::kOk || random.sw != kSwOk) {
        *reply = std::move(random);
        return got;
    }
    if (random.data.size() != 8) return LinkResult::kBadAnswer;

    // Header with Lc counting the MAC, the data (encrypted from the third byte on), 0x80 and zeros
    // to whole blocks; the MAC is the first 4 bytes of the last CBC block.
    ByteWriter w;
    w.WriteBytes(apdu.first(4));
    w.WriteU16Le(uint16_t(lc + 4));
    w.WriteBytes(apdu.subspan(6, 2));
    w.WriteBytes(apdu.subspan(kApduHeaderSize, 2));
    w.WriteBytes(apdu.subspan(kApduHeaderSize + 2));
    std::vector<uint8_t> buffer = w.Take();
    Wipe wipe{buffer};
    const size_t n = buffer.size();
    if (Sm4Cipher(key.data(), buffer.data() + kApduHeaderSize + 2, buffer.data() + kApduHeaderSize + 2,
                  lc - 2) != 0)
        return LinkResult::kBadLength;
    buffer.resize((n + 4 + 15) / 16 * 16 + 16, 0);
    buffer[n] = 0x80;
    uint8_t chain[16] = {};
    std::memcpy(chain, random.data.data(), 8);
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    for (size_t b = 0; b < (n + 15) / 16; ++b) {
        for (int i = 0; i < 16; ++i) chain[i] ^= buffer[b * 16 + size_t(i)];
        Sm4CryptEcb(&ctx, 16, chain, chain);
    }
    std::memcpy(buffer.data() + n, chain, 4);
    return ExchangeApdu(device, {buffer.data(), n + 4}, reply);
}

}  // namespace nqx::link
