#include "link/machine_mutex.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace nqx::link {

// The path goes in as a hash: a device path holds backslashes, which name a namespace in an
// object name. FNV-1a, 64 bits.
std::string ExchangeMutexName(const std::string& devicePath) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : devicePath) hash = (hash ^ c) * 0x100000001B3ull;
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = std::string(kExchangeMutexName) + "-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
    return name;
}

#if defined(_WIN32)
namespace {
class Win32MutexLock : public MachineMutexLock {
public:
    explicit Win32MutexLock(HANDLE mutex) : mutex_(mutex) {}
    ~Win32MutexLock() override { ::ReleaseMutex(mutex_); }

private:
    HANDLE mutex_;
};

// The process keeps one handle per name open once it has it: the named object is the same for
// every exchange, and creating and closing it each time costs two kernel calls per frame.
HANDLE OpenNamedMutex(const std::string& name) {
    static std::mutex guard;
    static std::map<std::string, HANDLE> handles;
    std::lock_guard lock(guard);
    HANDLE& h = handles[name];
    if (!h) {
        const std::wstring wide(name.begin(), name.end());  // the names are ASCII
        h = ::CreateMutexW(nullptr, FALSE, wide.c_str());
    }
    return h;
}
}  // namespace

std::unique_ptr<MachineMutexLock> AcquireMachineMutex(const std::string& name) {
    HANDLE mutex = OpenNamedMutex(name);
    if (!mutex) return nullptr;
    const DWORD wait = ::WaitForSingleObject(mutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return nullptr;
    return std::make_unique<Win32MutexLock>(mutex);
}
#else
namespace {
class ProcessMutexLock : public MachineMutexLock {
public:
    explicit ProcessMutexLock(std::recursive_mutex& m) : lock_(m) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};
}  // namespace

std::unique_ptr<MachineMutexLock> AcquireMachineMutex(const std::string& name) {
    static std::mutex registryMutex;
    static std::map<std::string, std::recursive_mutex> mutexes;
    std::recursive_mutex* m;
    {
        std::lock_guard lock(registryMutex);
        m = &mutexes[name];
    }
    return std::make_unique<ProcessMutexLock>(*m);
}
#endif

}  // namespace nqx::link
