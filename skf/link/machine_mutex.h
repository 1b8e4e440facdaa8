// The machine-wide named mutexes that serialise the token traffic of all processes (Windows named
// mutexes; in a host build, process-wide mutexes by the same name).
#pragma once

#include <memory>
#include <string>

namespace nqx::link {

inline constexpr const char* kExchangeMutexName = "F7B9A895-D52E-42B2-9826-E9A7236282F1";
inline constexpr const char* kChannelMutexName = "7A3D3F8D-09A2-4BA3-B1A1-F19799A8BEC8";

class MachineMutexLock {
public:
    virtual ~MachineMutexLock() = default;
};

// The exchange mutex of one device: one frame and its answer hold it (a MAC-protected command from
// its challenge to itself), so that the frames of several processes never interleave on that
// device, while other devices go on. Taken again by the thread that holds it. Never held while the
// token waits for its user.
std::string ExchangeMutexName(const std::string& devicePath);

// Creates or opens the mutex and waits for it without limit; null when it cannot be had.
std::unique_ptr<MachineMutexLock> AcquireMachineMutex(const std::string& name);

}  // namespace nqx::link
