// What the smart-key functions need of the token link: discovery's SCSI port and interface
// inquiry, connection, and one command exchange reported as an ApduReply. LinkAccess serves it
// over nqx::link::TokenLink; tests give a double of their own.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "link/scsi_port.h"
#include "link/token_link.h"
#include "result_codes.h"

namespace nqx::skf {

using link::DeviceHandle;

enum class Protection : uint8_t { kPlain, kMac };

class TokenAccess {
public:
    virtual ~TokenAccess() = default;
    // The SCSI port discovery probes (null: none, nothing is found).
    virtual link::ScsiPort* Port() = 0;
    // 1 token, 0 another device, 2 the inquiry failed.
    virtual int InquireInterface(link::ScsiDevice& device) = 0;
    // Opens the path with its secure channel; null when that fails.
    virtual DeviceHandle Connect(const std::string& path) = 0;
    virtual bool Disconnect(DeviceHandle device) = 0;
    // One command in the library's form: CLA INS P1 P2, Lc and Le (u16 little-endian), data.
    virtual ApduReply Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) = 0;
};

// Over a token link; discovery probes `port`, or the process's current port when it is null.
std::unique_ptr<TokenAccess> MakeLinkAccess(link::TokenLink& link,
                                            std::shared_ptr<link::ScsiPort> port = nullptr);

}  // namespace nqx::skf
