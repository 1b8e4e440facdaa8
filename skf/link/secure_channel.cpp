// Setting up and closing the secure channel: the token's RSA key and slot, a fresh SM4 session
// key sent under that key with a check block, and the slot table entry.
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/machine_mutex.h"
#include "link/rsa_public.h"
#include "link/system_random.h"
#include "link/token_link.h"
#include "link/token_link_state.h"

namespace nqx::link {
namespace {

constexpr auto& kReadPubkey = Command("SC_READ_DEVICE_PUBKEY");
constexpr auto& kRequestChannel = Command("SC_REQUEST_CHANNEL");
constexpr auto& kSetSessionKey = Command("SC_SET_SESSION_KEY");
constexpr auto& kCloseChannel = Command("SC_CLOSE_CHANNEL");
constexpr uint8_t kKeyTypeRsa1024 = 1;
constexpr size_t kRsaBytes = 128;

std::vector<uint8_t> ChannelFrame(int slot, bool protect, const CommandInfo& command, uint8_t p2,
                                  std::span<const uint8_t> data) {
    ByteWriter w;
    w.WriteU8(FrameByte0(kMtypeChannel, slot));
    w.WriteU8(protect ? kFlagProtected : 0);
    w.WriteU16Be(kKindCommand);
    w.WriteU16Be(uint16_t(6 + data.size()));
    w.WriteU8(command.sendCla);
    w.WriteU8(command.ins);
    w.WriteU8(0);
    w.WriteU8(p2);
    w.WriteU16Be(uint16_t(data.size()));
    w.WriteBytes(data);
    return w.Take();
}

bool LinkOk(const std::vector<uint8_t>& answer) {
    return answer.size() >= kAnswerHeaderSize && (answer[4] << 8 | answer[5]) == kLinkStatusOk;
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
    if (n[0] == 0) return false;  // not a 1024-bit modulus
    key->exponent.assign(e.begin(), e.end());
    key->modulus.assign(n.begin(), n.end());
    return true;
}

// 00 02, random non-zero bytes, 00, the session key: as long as the modulus.
bool BuildKeyBlock(const Key16& sessionKey, std::vector<uint8_t>* block) {
    block->assign(kRsaBytes, 0);
    (*block)[1] = 0x02;
    const size_t padEnd = kRsaBytes - 17;
    for (size_t i = 2; i < padEnd; ++i) {
        do {
            if (!SystemRandom(&(*block)[i], 1)) return false;
        } while ((*block)[i] == 0);
    }
    std::memcpy(block->data() + kRsaBytes - 16, sessionKey.data(), 16);
    return true;
}

}  // namespace

DeviceHandle TokenLink::OpenDevice(const std::string& path) {
    ScsiPort* port = state_->Port();
    std::unique_ptr<ScsiDevice> scsi = port ? port->Open(path) : nullptr;
    return scsi ? state_->Register(std::move(scsi), path) : nullptr;
}

DeviceHandle TokenLink::OpenSecureChannel(const std::string& path) {
    auto channelLock = AcquireMachineMutex(kChannelMutexName);
    if (!channelLock) return nullptr;
    ScsiPort* port = state_->Port();
    std::unique_ptr<ScsiDevice> scsi = port ? port->Open(path) : nullptr;
    if (!scsi) return nullptr;
    DeviceHandle handle = state_->Register(std::move(scsi), path);
    bool done = false;
    struct CloseOnFailure {
        State* state;
        DeviceHandle handle;
        bool* done;
        ~CloseOnFailure() {
            if (!*done) state->Unregister(handle);
        }
    } closer{state_.get(), handle, &done};

    std::vector<uint8_t> answer;
    if (ExchangeFrame(handle, ChannelFrame(0, false, kReadPubkey, kKeyTypeRsa1024, {}), &answer) !=
        LinkResult::kOk) {
        std::fputs("read rsa 1024 failed.\r\n", stdout);
        return nullptr;
    }
    DevicePublicKey publicKey;
    if (!LinkOk(answer) || !ParsePublicKey(std::span(answer).subspan(kAnswerHeaderSize), &publicKey))
        return nullptr;

    if (ExchangeFrame(handle, ChannelFrame(0, false, kRequestChannel, 0, {}), &answer) != LinkResult::kOk ||
        !LinkOk(answer) || answer.size() < kAnswerHeaderSize + 16)
        return nullptr;
    const int slot = SlotOfByte(answer[0]);
    uint8_t deviceData[16];
    std::memcpy(deviceData, answer.data() + kAnswerHeaderSize, 16);

    // A fresh key from the system's generator for every connection.
    Key16 sessionKey;
    if (!SystemRandom(sessionKey.data(), sessionKey.size())) return nullptr;
    std::vector<uint8_t> block, wrapped;
    if (!BuildKeyBlock(sessionKey, &block) ||
        !RsaPublicRaw(publicKey.modulus, publicKey.exponent, block, &wrapped) || wrapped.size() != kRsaBytes)
        return nullptr;
    std::fill(block.begin(), block.end(), 0);
    uint8_t check[16];
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, sessionKey.data());
    Sm4CryptEcb(&ctx, 16, deviceData, check);

    ByteWriter data;
    data.WriteBytes("\x3F\x80\x80", 3);
    data.WriteBytes(wrapped);
    data.WriteBytes("\x40\x10", 2);
    data.WriteBytes(check, sizeof check);
    if (ExchangeFrame(handle, ChannelFrame(slot, false, kSetSessionKey, kKeyTypeRsa1024, data.written()),
                      &answer) != LinkResult::kOk ||
        !LinkOk(answer))
        return nullptr;
    state_->SetChannel(handle, SlotChannel{slot, true, sessionKey});
    done = true;
    return handle;
}

bool TokenLink::CloseSecureChannel(DeviceHandle handle) {
    auto channelLock = AcquireMachineMutex(kChannelMutexName);
    if (!state_->Find(handle)) return false;
    const int slot = state_->ChannelOf(handle).slot;
    if (slot >= 0) {
        std::vector<uint8_t> answer;
        ExchangeFrame(handle, ChannelFrame(slot, true, kCloseChannel, 0, {}), &answer);
    }
    state_->Unregister(handle);
    return true;
}

uint32_t TokenLink::ConnectDev(const std::string& path, DeviceHandle* device) {
    if (!device) return kConnectFailed;
    *device = OpenSecureChannel(path);
    // The channel stays protected for the whole connection.
    return *device ? kSarOk : kConnectFailed;
}

uint32_t TokenLink::DisConnectDev(DeviceHandle device) {
    SlotChannel channel = state_->ChannelOf(device);
    if (channel.slot >= 0) {
        channel.secure = true;
        state_->SetChannel(device, channel);
    }
    return CloseSecureChannel(device) ? kSarOk : kConnectFailed;
}

}  // namespace nqx::link
