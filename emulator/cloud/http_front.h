// nqx-vcloud's HTTP side on 127.0.0.1: the API calls, the downloads, and the test controls
// (off-line, slow answers, a forced failure).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cloud_service.h"

namespace nqx::vcloud {

class DeadlineServer;

// How the front holds out against slow clients. Every peer is 127.0.0.1, so a cap per peer address
// would cap all clients together: instead a request has a deadline for its head and body, an
// answer one for its writing, the pool has workers enough that a few slow connections, each held
// at most that long, leave the rest free, and the downloads have workers of their own, which only
// make the answers: a download waits for its reader without a worker.
struct FrontLimits {
    std::chrono::milliseconds requestDeadline{10'000};
    std::chrono::milliseconds answerDeadline{30'000};
    size_t workers = 64;
    size_t downloadWorkers = 16;
};

class HttpFront {
public:
    explicit HttpFront(CloudService& service, FrontLimits limits = {});
    ~HttpFront();
    // Port 0 picks a free one. False when the port cannot be had.
    bool Start(uint16_t port);
    void Stop();
    uint16_t port() const { return port_; }

    void SetOffline(bool offline) { offline_ = offline; }
    void SetDelayMs(uint32_t ms) { delayMs_ = ms; }
    // The next API call answers this code, whatever it asks.
    void FailNext(uint32_t code);
    // The next call of the named operation ("token/factory-reset", ...) answers this code.
    void FailNextOf(std::string operation, uint32_t code);

private:
    void Delay() const;
    std::optional<uint32_t> TakeForcedFailure(std::string_view operation);

    CloudService& service_;
    std::unique_ptr<DeadlineServer> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    uint16_t port_ = 0;
    std::atomic<bool> offline_{false};
    std::atomic<uint32_t> delayMs_{0};
    std::mutex failMutex_;
    std::optional<uint32_t> failNext_;
    std::map<std::string, uint32_t, std::less<>> failNextOf_;
};

}  // namespace nqx::vcloud
