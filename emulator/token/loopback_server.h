// The server side of the loopback link: serves the tokens of an InprocPort to clients on
// 127.0.0.1 (protocol in link/loopback_port.h). One thread accepts, one thread per client for as
// long as the client stays: a client that goes (disconnected, or its program ended) takes its
// socket, its thread and the device handles it opened with it. A failed accept (out of open files,
// a connection reset before it was taken) is retried; only Stop ends the serving.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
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
    struct Client {
        std::shared_ptr<link::LoopbackSocket> socket;
        std::thread worker;
    };
    void AcceptLoop();
    void StartClient(std::unique_ptr<link::LoopbackSocket> socket);
    void Serve(const std::shared_ptr<link::LoopbackSocket>& client);
    // A client's worker, at its end: its entry goes and its thread is left to be joined.
    void Finished(uint64_t id);
    void JoinFinished();

    std::shared_ptr<InprocPort> tokens_;
    std::unique_ptr<link::LoopbackSocket> listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex clientsMutex_;
    uint64_t nextClient_ = 0;
    std::map<uint64_t, Client> clients_;
    std::vector<std::thread> finished_;
};

}  // namespace nqx::vtoken
