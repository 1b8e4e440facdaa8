// The server side of the loopback link: serves the tokens of an InprocPort to clients on
// 127.0.0.1 (protocol in link/loopback_port.h). One thread accepts, one thread per client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "inproc_port.h"
#include "link/loopback_socket.h"

namespace nqx::vtoken {

class LoopbackServer {
public:
    explicit LoopbackServer(std::shared_ptr<InprocPort> port);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and starts serving; false when it cannot listen.
    bool Start(uint16_t port);
    uint16_t port() const { return port_; }
    void Stop();

private:
    void AcceptLoop();
    void Serve(std::shared_ptr<link::LoopbackSocket> client);

    std::shared_ptr<InprocPort> tokens_;
    std::unique_ptr<link::LoopbackSocket> listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex clientsMutex_;
    std::vector<std::shared_ptr<link::LoopbackSocket>> clients_;
    std::vector<std::thread> workers_;
};

}  // namespace nqx::vtoken
