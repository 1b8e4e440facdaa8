// The tokens this process has opened. A handle is an opaque number handed to the caller; every
// call looks it up, so a stale, closed or made-up handle is refused instead of dereferenced, and
// a token closed by one thread stays alive until the calls other threads run on it have ended.
#pragma once

#include <memory>
#include <string>

#include "link/token_link.h"
#include "token/token_session.h"

namespace nqlcomm {

// The token link as the channel of one open token.
class LinkChannel : public CommandChannel {
public:
    LinkChannel(nqx::link::TokenLink& link, nqx::link::DeviceHandle device) : link_(link), device_(device) {}
    Reply Exchange(const proto::CommandInfo& command, uint8_t p1, uint8_t p2,
                   std::span<const uint8_t> data) override;

private:
    nqx::link::TokenLink& link_;
    nqx::link::DeviceHandle device_;
};

struct OpenToken {
    OpenToken(nqx::link::TokenLink& link, nqx::link::DeviceHandle device)
        : device(device), channel(link, device), session(channel) {}
    nqx::link::DeviceHandle device;
    LinkChannel channel;
    TokenSession session;
};

// Opens the token at the link path and logs in with the PIN when one is given (empty: none).
// Null on failure.
void* OpenTokenHandle(const std::string& path, std::span<const uint8_t> pin);
bool CloseTokenHandle(void* handle);
std::shared_ptr<OpenToken> FindToken(void* handle);

}  // namespace nqlcomm
