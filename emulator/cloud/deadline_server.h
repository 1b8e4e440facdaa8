// cpp-httplib's server with a deadline for every request: from its first byte, the request's head
// and body must have arrived within the deadline, or the connection is closed. The library alone
// bounds only each single read, so a client that trickles a line every few seconds could hold a
// worker for as long as it liked. Connections are served by a fixed pool of workers.
#pragma once

// Every socket the server opens sends small answers at once (no Nagle wait for the peer's ACK).
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace nqx::vcloud {

class DeadlineServer : public httplib::Server {
public:
    DeadlineServer(std::chrono::milliseconds requestDeadline, size_t workers);

private:
    // Serves the connection's requests one after another (as the library does), reading each
    // through a stream that stops at the request's deadline.
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds requestDeadline_;
};

}  // namespace nqx::vcloud
