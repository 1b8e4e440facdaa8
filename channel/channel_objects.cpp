/*
 * Creates or opens the channel's named mutexes and mappings with a descriptor built from this
 * process's token, and rejects an already existing object of that name whose owner is another
 * account. Both openers build the descriptor, create with it, then pass the handle and the create
 * error through KeepIfOwn; the mapping is also probed with a full-size view. ChannelLock waits
 * with a time-out and releases only what it acquired, and ChannelView maps once and keeps the
 * pointer.
 */
#include "channel_objects.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace nqx::channel {

namespace {

struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

// The TOKEN_USER of this process, or empty.
std::vector<BYTE> CurrentUser() {
    win::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // The first call only reports the needed size; a size of zero means it failed outright.
    if (size == 0) return {};
    std::vector<BYTE> user(size);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return {};
    return user;
}

PSID UserSid(std::vector<BYTE>& user) {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// Owner and sole grantee the current user (and the system), labelled low integrity with no
// write-up, so that protected-mode tabs of the same user open it and nobody else does.
LocalPtr<void> OwnDescriptor() {
    std::vector<BYTE> user = CurrentUser();
    PSID sid = UserSid(user);
    if (!sid) return nullptr;
    wchar_t* sidText = nullptr;
    if (!::ConvertSidToStringSidW(sid, &sidText)) return nullptr;
    const LocalPtr<wchar_t> sidOwner(sidText);
    // D:P marks the DACL protected, so no inherited entries are added to the two grants.
    const std::wstring body = L"O:" + std::wstring(sidText) + L"D:P(A;;GA;;;" + sidText + L")(A;;GA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW((body + L"S:(ML;;NW;;;LW)").c_str(),
                                                               SDDL_REVISION_1, &descriptor, nullptr)) {
        return LocalPtr<void>(descriptor);
    }
    return nullptr;
}

// A created object is ours; one that existed before must be owned by us as well.
win::UniqueHandle KeepIfOwn(HANDLE handle, DWORD createError) {
    win::UniqueHandle owned(handle);
    // An existing object keeps its own security and ignores the attributes passed at creation, so
    // only the owner check stands between us and an object made by someone else; the error code
    // must come from the create call itself.
    if (owned && createError == ERROR_ALREADY_EXISTS && !IsOwnedByCurrentUser(owned.get())) owned.reset();
    return owned;
}

}  // namespace

bool IsOwnedByCurrentUser(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                          nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const LocalPtr<void> descriptorOwner(descriptor);
    std::vector<BYTE> user = CurrentUser();
    PSID sid = UserSid(user);
    // False when the token cannot be read or the object reports no owner.
    return owner && sid && ::EqualSid(owner, sid);
}

win::UniqueHandle OpenChannelMutex(const char* name) {
    const LocalPtr<void> descriptor = OwnDescriptor();
    if (!descriptor) return {};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    HANDLE handle = ::CreateMutexA(&attributes, FALSE, name);
    return KeepIfOwn(handle, ::GetLastError());
}

win::UniqueHandle OpenChannelMapping(const char* name, size_t size) {
    const LocalPtr<void> descriptor = OwnDescriptor();
    if (!descriptor) return {};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    HANDLE handle = ::CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                         static_cast<DWORD>(size), name);
    win::UniqueHandle mapping = KeepIfOwn(handle, ::GetLastError());
    if (!mapping) return {};
    // A mapping of the right name but a smaller size cannot hold the record.
    win::UniqueView probe(::MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
    // Mapping a view of the full size fails on a smaller existing section; the probe view is only
    // a test and is not kept.
    if (!probe) return {};
    return mapping;
}

ChannelLock::ChannelLock(HANDLE mutex, DWORD timeoutMs) : mutex_(mutex) {
    if (!mutex_) return;
    const DWORD result = ::WaitForSingleObject(mutex_, timeoutMs);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

ChannelLock::~ChannelLock() {
    // Releasing only when held avoids releasing a mutex this thread never acquired.
    if (held_) ::ReleaseMutex(mutex_);
}

void* ChannelView::Get(HANDLE mapping, size_t size) {
    // The first successful call fixes the view; later calls return it whatever their arguments,
    // and a failed mapping is tried again on the next call.
    if (!view_ && mapping) view_.reset(::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
    return view_.get();
}

}  // namespace nqx::channel
