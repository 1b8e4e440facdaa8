// Setting up and closing the secure channel: the token's RSA key and slot, a fresh SM4 session
// key sent under that key with a check block, and the slot table entry.
#include <cstdio>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/command_codec.h"
#include "link/frame_codec.h"
#include "link/machine_mutex.h"
#include "link/rsa_public.h"
#include "link/system_random.h"
#include "link/token_link.h"
#include "link/token_link_state.h"

namespace nqx::link {
namespace {

// A note for the developer's debugger, never on the host program's own output.
void DebugNote(const char* text) {
#if defined(_WIN32)
    ::OutputDebugStringA(text);
#else
    // Outside Windows the note goes to standard error instead.
    std::fputs(text, stderr);
#endif
}

constexpr auto& kReadPubkey = Command("SC_READ_DEVICE_PUBKEY");
constexpr auto& kRequestChannel = Command("SC_REQUEST_CHANNEL");
constexpr auto& kSetSessionKey = Command("SC_SET_SESSION_KEY");
constexpr auto& kCloseChannel = Command("SC_CLOSE_CHANNEL");
constexpr uint8_t kKeyTypeRsa1024 = 1;
constexpr size_t kRsaBytes = 128;

// Builds a channel request on the given slot with P1 fixed at 0 and the command's send CLA and
// INS, setting the protected flag only when asked.
std::vector<uint8_t> ChannelFrame(int slot, bool protect, const CommandInfo& command, uint8_t p2,
                                  std::span<const uint8_t> data) {
    return EncodeRequest(FrameByte0(kMtypeChannel, slot), protect ? kFlagProtected : 0, kKindCommand,
                         EncodeCommandPayload({command.sendCla, command.ins, 0, p2, data}));
}

// One channel command; kOk with the answer's header and payload when the token took it.
LinkResult ChannelExchange(TokenLink& link, DeviceHandle handle, const std::vector<uint8_t>& frame,
                           AnswerHeader* header, std::vector<uint8_t>* payload) {
    std::vector<uint8_t> answer;
    const LinkResult r = link.ExchangeFrame(handle, frame, &answer);
    if (r != LinkResult::kOk) return r;
    std::span<const uint8_t> body;
    // A transport failure passes through unchanged, while an answer that does not decode or
    // carries a non-OK link status becomes kChannelRefused, so callers can tell a refusing token
    // from a silent one.
    if (!DecodeAnswer(answer, header, &body) || header->linkStatus != kLinkStatusOk)
        return LinkResult::kChannelRefused;
    payload->assign(body.begin(), body.end());
    return LinkResult::kOk;
}

struct DevicePublicKey {
    std::vector<uint8_t> exponent;
    std::vector<uint8_t> modulus;
};

// bits (u32 LE), exponent (4 bytes BE), modulus (bits / 8 bytes BE). Only the 1024-bit key asked for.
bool ParsePublicKey(std::span<const uint8_t> payload, DevicePublicKey* key) {
    ByteReader r(payload);
    uint32_t bits = 0;
    std::span<const uint8_t> e, n;
    if (!r.ReadU32Le(&bits) || bits != kRsaBytes * 8 || !r.ReadBytes(4, &e) || !r.ReadBytes(kRsaBytes, &n))
        return false;
    // A leading zero byte means the modulus is shorter than 1024 bits, even though it fills 128
    // bytes.
    if (n[0] == 0) return false;  // not a 1024-bit modulus
    key->exponent.assign(e.begin(), e.end());
    key->modulus.assign(n.begin(), n.end());
    return true;
}

// 00 02, random non-zero bytes, 00, the session key: as long as the modulus.
bool BuildKeyBlock(const Key16& sessionKey, std::vector<uint8_t>* block) {
    block->assign(kRsaBytes, 0);
    (*block)[1] = 0x02;
    // With 128 bytes padEnd is 111: indices 2 to 110 get 109 random non-zero bytes, index 111
    // stays the zero separator, and 112 to 127 hold the 16-byte key, which is the PKCS#1 v1.5
    // encryption block layout.
    const size_t padEnd = kRsaBytes - 17;
    for (size_t i = 2; i < padEnd; ++i) {
        do {
            // A zero draw is drawn again, since a zero inside the padding would be read as the
            // separator.
            if (!SystemRandom(&(*block)[i], 1)) return false;
        } while ((*block)[i] == 0);
    }
    std::memcpy(block->data() + kRsaBytes - 16, sessionKey.data(), 16);
    return true;
}

}  // namespace

LinkResult TokenLink::OpenDevice(const std::string& path, DeviceHandle* device) {
    *device = nullptr;
    ScsiPort* port = state_->Port();
    std::unique_ptr<ScsiDevice> scsi = port ? port->Open(path) : nullptr;
    if (!scsi) return LinkResult::kNoDevice;
    *device = state_->Register(std::move(scsi), path);
    return LinkResult::kOk;
}

LinkResult TokenLink::OpenSecureChannel(const std::string& path, DeviceHandle* device) {
    *device = nullptr;
    // The machine-wide channel mutex is held for the whole setup, so this process's key read, slot
    // request and session key do not interleave with another process's channel setup.
    auto channelLock = AcquireMachineMutex(kChannelMutexName);
    if (!channelLock) return LinkResult::kNoMutex;
    ScsiPort* port = state_->Port();
    std::unique_ptr<ScsiDevice> scsi = port ? port->Open(path) : nullptr;
    if (!scsi) return LinkResult::kNoDevice;
    DeviceHandle handle = state_->Register(std::move(scsi), path);
    bool done = false;
    // Until done is set, any early return unregisters the handle, so a failed setup leaves no
    // half-open device in the registry.
    struct CloseOnFailure {
        State* state;
        DeviceHandle handle;
        bool* done;
        ~CloseOnFailure() {
            if (!*done) state->Unregister(handle);
        }
    } closer{state_.get(), handle, &done};

    AnswerHeader header;
    std::vector<uint8_t> payload;
    // The key read and the slot request go on slot 0 without protection, since no session key
    // exists yet.
    LinkResult r = ChannelExchange(*this, handle, ChannelFrame(0, false, kReadPubkey, kKeyTypeRsa1024, {}),
                                   &header, &payload);
    if (r != LinkResult::kOk) {
        if (r != LinkResult::kChannelRefused) DebugNote("read rsa 1024 failed.\r\n");
        return r;
    }
    DevicePublicKey publicKey;
    if (!ParsePublicKey(payload, &publicKey)) return LinkResult::kChannelRefused;

    r = ChannelExchange(*this, handle, ChannelFrame(0, false, kRequestChannel, 0, {}), &header, &payload);
    if (r != LinkResult::kOk) return r;
    if (payload.size() < 16) return LinkResult::kChannelRefused;
    // The slot the token assigns comes from the answer's header, and the first 16 payload bytes
    // are kept for the check block.
    const int slot = header.slot();
    uint8_t deviceData[16];
    std::memcpy(deviceData, payload.data(), 16);

    // A fresh key from the system's generator for every connection.
    Key16 sessionKey;
    if (!SystemRandom(sessionKey.data(), sessionKey.size())) return LinkResult::kChannelRefused;
    std::vector<uint8_t> block, wrapped;
    if (!BuildKeyBlock(sessionKey, &block) ||
        !RsaPublicRaw(publicKey.modulus, publicKey.exponent, block, &wrapped) || wrapped.size() != kRsaBytes)
        return LinkResult::kChannelRefused;
    // The plain key block is wiped as soon as it has been wrapped.
    std::fill(block.begin(), block.end(), 0);
    uint8_t check[16];
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, sessionKey.data());
    // The check block is those 16 token bytes encrypted under the new session key with SM4 in ECB
    // mode.
    Sm4CryptEcb(&ctx, 16, deviceData, check);

    ByteWriter data;
    // The data is a fixed 3-byte lead, the 128-byte wrapped key, a fixed 2-byte lead and the
    // 16-byte check block.
    data.WriteBytes("\x3F\x80\x80", 3);
    data.WriteBytes(wrapped);
    data.WriteBytes("\x40\x10", 2);
    data.WriteBytes(check, sizeof check);
    r = ChannelExchange(*this, handle,
                        ChannelFrame(slot, false, kSetSessionKey, kKeyTypeRsa1024, data.written()), &header,
                        &payload);
    if (r != LinkResult::kOk) return r;
    // Recording the slot as secure with its key makes later frames on this handle, built by
    // FrameFor, carry the protected flag.
    state_->SetChannel(handle, SlotChannel{slot, true, sessionKey});
    done = true;
    *device = handle;
    return LinkResult::kOk;
}

LinkResult TokenLink::CloseSecureChannel(DeviceHandle handle) {
    auto channelLock = AcquireMachineMutex(kChannelMutexName);
    if (!state_->Find(handle)) return LinkResult::kUnknownDevice;
    const int slot = state_->ChannelOf(handle).slot;
    if (slot >= 0) {
        std::vector<uint8_t> answer;
        // The close request is sent with the protected flag and its answer or failure is ignored;
        // the handle is unregistered whatever the token says.
        ExchangeFrame(handle, ChannelFrame(slot, true, kCloseChannel, 0, {}), &answer);
    }
    state_->Unregister(handle);
    return LinkResult::kOk;
}

}  // namespace nqx::link
