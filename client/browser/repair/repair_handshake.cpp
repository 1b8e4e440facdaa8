/*
 * Both ends of the status handshake between the client and FixBho. RepairStatusChannel::Create
 * makes a new named mutex and a 4-byte named mapping, with a DACL built from the calling user's
 * SID plus the built-in administrators, and refuses either object if it exists already.
 * ReportRepairStatus, the FixBho side, only opens both by name and writes the status under the
 * mutex. TakeStatus reads it under the same mutex and resets it. The channel therefore has to
 * exist before FixBho runs, or the report has nothing to open.
 */
#include "repair_handshake.h"

#include <sddl.h>

#include <string>

namespace nqx::bho {

namespace {

// Owner for the buffers that ConvertSidToStringSidW and
// ConvertStringSecurityDescriptorToSecurityDescriptorW allocate, which are released with
// LocalFree.
struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() {
        if (p) ::LocalFree(p);
    }
};

// "D:P" with full access for the calling user and the administrators, nothing inherited.
bool UserOnlyDescriptor(LocalMemory* descriptor) {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    // Sized for TOKEN_USER plus the largest possible SID, so the variable-length SID fits in one
    // GetTokenInformation call; aligned so that the cast to TOKEN_USER is valid.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size)) return false;
    LocalMemory sidText;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                                  reinterpret_cast<wchar_t**>(&sidText.p))) {
        return false;
    }
    // P marks the DACL protected, so no inherited entries are added; GA (generic all) goes to the
    // user's SID and to BA, the built-in administrators.
    const std::wstring sddl =
        L"D:P(A;;GA;;;" + std::wstring(static_cast<const wchar_t*>(sidText.p)) + L")(A;;GA;;;BA)";
    return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor->p, nullptr) != FALSE;
}

// Holds the mutex for one access to the status word. An abandoned mutex is ours all the same.
class StatusLock {
public:
    // The wait is bounded by kStatusLockWaitMs (5000 ms). On a timeout or a failed wait, held_
    // stays false, and the destructor then releases nothing.
    explicit StatusLock(HANDLE mutex) : mutex_(mutex) {
        const DWORD wait = ::WaitForSingleObject(mutex, kStatusLockWaitMs);
        held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    StatusLock(const StatusLock&) = delete;
    StatusLock& operator=(const StatusLock&) = delete;
    ~StatusLock() {
        if (held_) ::ReleaseMutex(mutex_);
    }
    bool held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

tagREPAIRSTATUS* StatusOf(const win::UniqueView& view) {
    return static_cast<tagREPAIRSTATUS*>(view.get());
}

}  // namespace

std::unique_ptr<RepairStatusChannel> RepairStatusChannel::Create(DWORD* error) {
    LocalMemory descriptor;
    if (!UserOnlyDescriptor(&descriptor)) {
        *error = ::GetLastError();
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.p, FALSE};
    std::unique_ptr<RepairStatusChannel> channel(new RepairStatusChannel());
    // A successful handle is not enough: CreateMutexW also returns an existing mutex, with
    // ERROR_ALREADY_EXISTS, so GetLastError must be read right after the call.
    channel->mutex_.reset(::CreateMutexW(&attributes, FALSE, kRepairStatusMutexName));
    if (!channel->mutex_ || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        *error = channel->mutex_ ? ERROR_ALREADY_EXISTS : ::GetLastError();
        return nullptr;
    }
    // Backed by the paging file and sized to the 4-byte struct. A new mapping starts zero-filled,
    // so the status begins as kRepairNoResult.
    channel->mapping_.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                                 sizeof(tagREPAIRSTATUS), kRepairStatusMappingName));
    if (!channel->mapping_ || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        *error = channel->mapping_ ? ERROR_ALREADY_EXISTS : ::GetLastError();
        return nullptr;
    }
    channel->view_.reset(::MapViewOfFile(channel->mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                         sizeof(tagREPAIRSTATUS)));
    if (!channel->view_) {
        *error = ::GetLastError();
        return nullptr;
    }
    *error = ERROR_SUCCESS;
    return channel;
}

int32_t RepairStatusChannel::TakeStatus() {
    StatusLock lock(mutex_.get());
    if (!lock.held()) return kRepairNoResult;
    const int32_t status = StatusOf(view_)->status;
    // Leaving 0 behind means a second take returns kRepairNoResult instead of repeating an old
    // result.
    StatusOf(view_)->status = kRepairNoResult;
    return status;
}

bool ReportRepairStatus(int32_t status) {
    // Opens with only the rights the write needs. Both opens fail when no client has made the
    // objects.
    win::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kRepairStatusMutexName));
    win::UniqueHandle mapping(
        ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kRepairStatusMappingName));
    if (!mutex || !mapping) return false;
    win::UniqueView view(
        ::MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(tagREPAIRSTATUS)));
    if (!view) return false;
    StatusLock lock(mutex.get());
    if (!lock.held()) return false;
    StatusOf(view)->status = status;
    return true;
}

}  // namespace nqx::bho
