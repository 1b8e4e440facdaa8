// Addresses the cloud half talks to: https:// to any host, plain http:// only to this machine
// (127.0.0.1 or localhost), so that passwords, codes, bind tokens and user keys never cross a
// network in clear. Used for the server set by HTTP_Set_Server and for every download address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nqlcomm::cloud {

struct ServerAddress {
    bool secure = false;
    std::string host;
    uint16_t port = 0;
    std::string path;  // "/..." (at least "/"); for a server, the prefix of every call's path
};

// nullopt for anything else: other schemes, plain http to another host, user names, spaces or
// control characters, a bad port, a host that is not a name or an IPv4 address.
std::optional<ServerAddress> ParseServerAddress(std::string_view text);

}  // namespace nqlcomm::cloud
