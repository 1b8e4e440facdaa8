// A small TCP socket over Winsock or POSIX, for the loopback link to nqx-vtoken: connect to or
// listen on 127.0.0.1 only, and send/receive length-prefixed messages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nqx::link {

class LoopbackSocket {
public:
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // A connection to 127.0.0.1:port; null when refused.
    static std::unique_ptr<LoopbackSocket> Connect(uint16_t port);
    // A listener on 127.0.0.1:port (0: any free port; see port()).
    static std::unique_ptr<LoopbackSocket> Listen(uint16_t port);
    // The next connection; null when the listener was shut down.
    std::unique_ptr<LoopbackSocket> Accept();
    uint16_t port() const;

    // One message: u32 big-endian length, then the bytes (at most maxSize).
    bool Send(std::span<const uint8_t> bytes);
    bool Receive(std::vector<uint8_t>* bytes, uint32_t maxSize);
    // Ends every blocking call on the socket (from another thread).
    void Shutdown();

private:
    explicit LoopbackSocket(intptr_t s) : socket_(s) {}
    bool SendAll(const uint8_t* p, size_t n);
    bool ReceiveAll(uint8_t* p, size_t n);

    intptr_t socket_;
};

}  // namespace nqx::link
