// TokenAccess over the token link: the link's outcome and the token's answer become one ApduReply.
#include "token_access.h"

namespace nqx::skf {
namespace {

// Turns each link result into an ApduReply, so callers deal with one status set instead of link
// codes.
class LinkAccess final : public TokenAccess {
public:
    LinkAccess(link::TokenLink& link, std::shared_ptr<link::ScsiPort> port)
        : link_(link), port_(std::move(port)) {}

    // The port given at construction, or the link's current port when none was given.
    link::ScsiPort* Port() override { return port_ ? port_.get() : link::CurrentScsiPort(); }
    int InquireInterface(link::ScsiDevice& device) override { return link_.InquireInterface(device); }
    DeviceHandle Connect(const std::string& path) override {
        DeviceHandle device = nullptr;
        // Any result other than kOk gives nullptr, even if the link wrote a device.
        return link_.OpenSecureChannel(path, &device) == link::LinkResult::kOk ? device : nullptr;
    }
    bool Disconnect(DeviceHandle device) override {
        return link_.CloseSecureChannel(device) == link::LinkResult::kOk;
    }

    ApduReply Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) override {
        ApduReply reply;
        link::ApduReply answer;
        // kMac selects the MAC-protected exchange; every other protection value uses the plain
        // one.
        const link::LinkResult result = protection == Protection::kMac
                                            ? link_.ExchangeMacApdu(device, apdu, &answer)
                                            : link_.ExchangeApdu(device, apdu, &answer);
        switch (result) {
            case link::LinkResult::kOk:
                // Only kOk fills sw and data; every other case leaves them at their defaults.
                reply.status = ApduStatus::kAnswered;
                reply.sw = answer.sw;
                reply.data = std::move(answer.data);
                break;
            case link::LinkResult::kUnknownDevice:
                reply.status = ApduStatus::kUnknownDevice;
                break;
            case link::LinkResult::kBadRequest:
            // A request the link rejects as malformed or too long was never sent, unlike the
            // results in the default case.
            case link::LinkResult::kBadLength:
                reply.status = ApduStatus::kNotSendable;
                break;
            default:
                // Every remaining link result, including a failed transfer, counts as no answer.
                reply.status = ApduStatus::kNoAnswer;
                break;
        }
        return reply;
    }

private:
    link::TokenLink& link_;
    std::shared_ptr<link::ScsiPort> port_;
};

}  // namespace

// The returned object refers to link, so link must outlive it.
std::unique_ptr<TokenAccess> MakeLinkAccess(link::TokenLink& link, std::shared_ptr<link::ScsiPort> port) {
    return std::make_unique<LinkAccess>(link, std::move(port));
}

}  // namespace nqx::skf
