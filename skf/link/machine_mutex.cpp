#include "link/machine_mutex.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <map>
#include <mutex>
#include <string>

namespace nqx::link {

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
HANDLE OpenNamedMutex(const char* name) {
    static std::mutex guard;
    static std::map<std::string, HANDLE> handles;
    std::lock_guard lock(guard);
    HANDLE& h = handles[name];
    if (!h) {
        wchar_t wide[64] = {};
        for (size_t i = 0; name[i] && i < 63; ++i) wide[i] = wchar_t(name[i]);
        h = ::CreateMutexW(nullptr, FALSE, wide);
    }
    return h;
}
}  // namespace

std::unique_ptr<MachineMutexLock> AcquireMachineMutex(const char* name) {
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

std::unique_ptr<MachineMutexLock> AcquireMachineMutex(const char* name) {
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
