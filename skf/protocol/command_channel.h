// The way a host reaches one open token with the book's commands: one command out, its status and
// data back. NQLComm sends them over the token link; tests hand them to the virtual token's book
// in process.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/book_protocol.h"

namespace nqx::proto {

// The link failed (token unplugged, no answer, a bad answer MAC): the operation did not complete.
inline constexpr uint32_t kStatusLinkFailed = 0x6405E005;

struct Reply {
    uint32_t status = kStatusLinkFailed;
    std::vector<uint8_t> data;
};

class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    virtual Reply Exchange(const CommandInfo& command, uint8_t p1, uint8_t p2,
                           std::span<const uint8_t> data) = 0;
};

}  // namespace nqx::proto
