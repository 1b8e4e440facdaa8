// The machine-wide lock of a token for callers that need it alone.
#include <windows.h>

#include <sddl.h>

#include <cstring>

#include "lock_name.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

// Everyone may wait on and release the lock, as a cross-user lock needs; nobody but its creator may
// change its security or take it over, which a missing DACL would allow.
constexpr wchar_t kLockSecurity[] = L"D:(A;;0x00100001;;;WD)";

struct LocalFreer {
    void operator()(void* p) const { ::LocalFree(p); }
};

win::UniqueHandle CreateLockMutex(const std::wstring& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return {};
    std::unique_ptr<void, LocalFreer> owner(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    win::UniqueHandle mutex(::CreateMutexW(&attributes, FALSE, name.c_str()));
    if (!mutex) mutex.reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    return mutex;
}

}  // namespace

ULONG SkfLibrary::LockDev(DEVHANDLE handle, ULONG timeoutMs) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    if (handles_.HasLock(*device)) return SAR_OK;
    std::vector<uint8_t> bytes;
    const ULONG result = ReadDevInfo(*device, &bytes);
    if (result != SAR_OK) return result;
    DEVINFO info;
    std::memcpy(&info, bytes.data(), sizeof info);
    const std::wstring name = LockName(info);
    if (name.empty()) return SAR_UNKNOWNERR;
    win::UniqueHandle mutex = CreateLockMutex(name);
    if (!mutex) return SAR_UNKNOWNERR;
    const DWORD wait = ::WaitForSingleObject(mutex.get(), timeoutMs);
    // An abandoned lock is owned now; its holder is gone.
    if (wait == WAIT_TIMEOUT) return SAR_TIMEOUTERR;
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return SAR_FAIL;
    handles_.KeepLock(*device, std::move(mutex));
    return SAR_OK;
}

ULONG SkfLibrary::UnlockDev(DEVHANDLE handle) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    win::UniqueHandle mutex = handles_.TakeLock(*device);
    if (!mutex) return SAR_UNKNOWNERR;
    if (!::ReleaseMutex(mutex.get())) {
        // Another thread holds it: the lock stays with the device.
        handles_.KeepLock(*device, std::move(mutex));
        return SAR_UNKNOWNERR;
    }
    return SAR_OK;
}

}  // namespace nqx::skf
