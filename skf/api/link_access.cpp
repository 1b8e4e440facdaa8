// TokenAccess over the token link. The link still folds its outcome and the token's status word
// into one 32-bit value; this file alone takes it apart again.
#include "token_access.h"

namespace nqx::skf {
namespace {

// Room for the longest answer a command may bring (a whole export of a certificate, names).
constexpr size_t kAnswerRoom = 0x8000;

class LinkAccess final : public TokenAccess {
public:
    LinkAccess(link::TokenLink& link, std::shared_ptr<link::ScsiPort> port)
        : link_(link), port_(std::move(port)) {}

    link::ScsiPort* Port() override { return port_ ? port_.get() : link::CurrentScsiPort(); }
    int InquireInterface(link::ScsiDevice& device) override { return link_.InquireInterface(device); }
    DeviceHandle Connect(const std::string& path) override {
        DeviceHandle device = nullptr;
        return link_.ConnectDev(path, &device) == 0 ? device : nullptr;
    }
    bool Disconnect(DeviceHandle device) override { return link_.DisConnectDev(device) == 0; }

    ApduReply Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) override {
        ApduReply reply;
        if (!link_.IsOpen(device)) {
            reply.status = ApduStatus::kUnknownDevice;
            return reply;
        }
        std::vector<uint8_t> room(kAnswerRoom);
        uint32_t length = 0;
        const uint32_t code = protection == Protection::kMac
                                  ? link_.ExchangeMacApdu(device, apdu, room, &length)
                                  : link_.ExchangeApdu(device, apdu, room, &length);
        if (code == link::kSarFail || code == link::kSarBufferTooSmall) {
            reply.status = ApduStatus::kNoAnswer;
            return reply;
        }
        if (code == link::kSarInDataLen || code == link::kSarInData) {
            reply.status = ApduStatus::kNotSendable;
            return reply;
        }
        if (code != link::kSarOk && (code & 0xFFFF0000u) != link::kSarStatusBase) {
            reply.status = ApduStatus::kNoAnswer;
            return reply;
        }
        reply.status = ApduStatus::kAnswered;
        reply.sw = code == link::kSarOk ? 0x9000 : uint16_t(code);
        if (length > room.size()) {
            reply.status = ApduStatus::kNoAnswer;
            return reply;
        }
        room.resize(length);
        reply.data = std::move(room);
        return reply;
    }

private:
    link::TokenLink& link_;
    std::shared_ptr<link::ScsiPort> port_;
};

}  // namespace

std::unique_ptr<TokenAccess> MakeLinkAccess(link::TokenLink& link, std::shared_ptr<link::ScsiPort> port) {
    return std::make_unique<LinkAccess>(link, std::move(port));
}

}  // namespace nqx::skf
