#include "store_lock.h"

#include <cwctype>
#include <cstdio>

std::wstring StoreLock::NameFor(const std::wstring& folder) {
    // FNV-1a over the folder's upper-case form: a kernel object name may not hold its backslashes.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (wchar_t c : folder) {
        hash ^= uint64_t(std::towupper(c));
        hash *= 0x100000001b3ull;
    }
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"Local\\NQX-SiteStore-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

void StoreLock::lock() {
    threads_.lock();
    if (!mutex_) mutex_.reset(::CreateMutexW(nullptr, FALSE, NameFor(folder_()).c_str()));
    // Without the named mutex (a name taken by another kind of object) only this process's threads
    // are kept apart. An owner that died leaves it abandoned: its writes were whole-file replaces,
    // so what it left is a whole file either way.
    if (mutex_) {
        const DWORD waited = ::WaitForSingleObject(mutex_.get(), INFINITE);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
}

void StoreLock::unlock() {
    if (held_) ::ReleaseMutex(mutex_.get());
    held_ = false;
    threads_.unlock();
}
