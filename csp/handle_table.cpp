/*
 * Keeps every object the provider hands out in one process-wide map from handle value to type,
 * owner and shared object, guarded by a single mutex. Add builds each handle from a serial counter
 * and the type, and Find and Remove match on both type and owner. RemoveOwnedBy and Clear drop
 * groups of entries. Objects leaving the map are held in locals declared before the lock, so their
 * destructors run after the lock is released.
 */
#include "handle_table.h"

#include <new>
#include <vector>

namespace nqx::csp {

namespace {

// Callers never see the table's serial numbers plainly.
constexpr uint64_t kHandleMask = 0x6E71A3C95D2B48F7ull;

}  // namespace

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

ULONG_PTR HandleTable::Add(HandleType type, std::shared_ptr<CspObject> object, ULONG_PTR owner) {
    if (!object) return 0;
    std::lock_guard lock(mutex_);
    // E.g. serial 1 with type Key gives 0x11 before the mask is applied.
    const ULONG_PTR handle = ULONG_PTR(((next_++ << 4) | (uint64_t(type) & 0xF)) ^ kHandleMask);
    try {
        // An owner of 0 makes the entry its own owner.
        entries_.emplace(handle, Entry{type, owner ? owner : handle, std::move(object)});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return handle;
}

std::shared_ptr<CspObject> HandleTable::Find(ULONG_PTR handle, HandleType type, ULONG_PTR owner) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.type != type) return nullptr;
    if (owner && it->second.owner != owner) return nullptr;
    return it->second.object;
}

bool HandleTable::Remove(ULONG_PTR handle, HandleType type, ULONG_PTR owner) {
    std::shared_ptr<CspObject> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.type != type) return false;
    if (owner && it->second.owner != owner) return false;
    dropped = std::move(it->second.object);
    entries_.erase(it);
    return true;
}

void HandleTable::RemoveOwnedBy(ULONG_PTR owner) {
    std::vector<std::shared_ptr<CspObject>> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The owner's own entry is kept; only the other entries it owns are removed.
        if (it->second.owner == owner && it->first != owner) {
            dropped.push_back(std::move(it->second.object));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void HandleTable::Clear() {
    std::map<ULONG_PTR, Entry> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
}

}  // namespace nqx::csp
