/*
 * Keeps a mutex-guarded registry of every handle given out, keyed by the handle's own address.
 * Device handles come from the link. Application, container, key and hash handles are addresses of
 * records this table allocates and owns, so each stays unique while its record lives. Each Add
 * call builds and zero-fills its record outside the mutex and then files it under the lock; each
 * Find call resolves a handle only from the map of its own kind, and for records only while they
 * are live. RemoveDevice erases the device entry and marks every record bound to that device not
 * live, but those records stay held until their own Remove call frees them. The device entry also
 * carries the lock that KeepLock stores and TakeLock or RemoveDevice hands back.
 */
#include "handle_table.h"

#include <cstring>

namespace nqx::skf {

void HandleTable::AddDevice(DeviceHandle device) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an entry with no lock; adding a device already held keeps its entry and
    // any lock in it.
    devices_[device];
}

std::optional<DeviceHandle> HandleTable::FindDevice(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    if (!handle || it == devices_.end()) return std::nullopt;
    // Only the pointer value is compared; the handle is cast back and returned, never
    // dereferenced.
    return static_cast<DeviceHandle>(const_cast<void*>(it->first));
}

// Takes no lock of its own: its one caller, RemoveDevice, already holds mutex_. Records are marked
// rather than erased, so their memory and handle value stay reserved until closed, while every
// Find call refuses them from now on.
void HandleTable::Orphan(DeviceHandle device) {
    for (auto& [key, owned] : apps_)
        if (owned.device == device) owned.live = false;
    for (auto& [key, owned] : containers_)
        if (owned.device == device) owned.live = false;
    for (auto& [key, entry] : keys_)
        if (entry.first.device == device) entry.first.live = false;
    for (auto& [key, entry] : hashes_)
        if (entry.first.device == device) entry.first.live = false;
}

win::UniqueHandle HandleTable::RemoveDevice(const void* handle) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(handle);
    if (it == devices_.end()) return {};
    // The lock is moved out before the entry is erased, so the caller decides what becomes of a
    // lock still held when the device goes.
    win::UniqueHandle held = std::move(it->second.lock);
    devices_.erase(it);
    Orphan(static_cast<DeviceHandle>(const_cast<void*>(handle)));
    return held;
}

bool HandleTable::HasLock(DeviceHandle device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // True only when the device is held and its entry holds a valid lock.
    return it != devices_.end() && it->second.lock.valid();
}

void HandleTable::KeepLock(DeviceHandle device, win::UniqueHandle held) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // For a device not held, the lock passed in is not stored.
    if (it != devices_.end()) it->second.lock = std::move(held);
}

win::UniqueHandle HandleTable::TakeLock(DeviceHandle device) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    // A device not held yields an empty handle.
    if (it == devices_.end()) return {};
    return std::move(it->second.lock);
}

void* HandleTable::AddApp(DeviceHandle device, Id2 appId) {
    auto record = std::make_unique<AppRecord>();
    // Zero-filled first, so every byte not set below, padding included, is 0 in the record other
    // code reads.
    std::memset(record.get(), 0, sizeof(AppRecord));
    std::memcpy(record->appId, appId.data(), 2);
    record->device = reinterpret_cast<uintptr_t>(device);
    // The record's address is the handle, so it cannot collide with any other live record.
    void* handle = record.get();
    std::lock_guard lock(mutex_);
    apps_[handle] = {std::move(record), device, true};
    return handle;
}

std::optional<AppRef> HandleTable::FindApp(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(handle);
    // Orphaned records are refused here though still allocated, so a device handle value the link
    // reuses never reaches them.
    if (!handle || it == apps_.end() || !it->second.live) return std::nullopt;
    const AppRecord& r = *it->second.record;
    return AppRef{it->second.device, {r.appId[0], r.appId[1]}};
}

bool HandleTable::RemoveApp(const void* handle) {
    std::lock_guard lock(mutex_);
    // Erases whether live or not, which is how orphaned records are freed; the unique_ptr frees
    // the record.
    return apps_.erase(handle) == 1;
}

void* HandleTable::AddContainer(const AppRef& app, Id2 containerId) {
    auto record = std::make_unique<ContainerRecord>();
    std::memset(record.get(), 0, sizeof(ContainerRecord));
    std::memcpy(record->containerId, containerId.data(), 2);
    std::memcpy(record->appId, app.appId.data(), 2);
    record->device = reinterpret_cast<uintptr_t>(app.device);
    void* handle = record.get();
    std::lock_guard lock(mutex_);
    containers_[handle] = {std::move(record), app.device, true};
    return handle;
}

std::optional<ContainerRef> HandleTable::FindContainer(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = containers_.find(handle);
    if (!handle || it == containers_.end() || !it->second.live) return std::nullopt;
    const ContainerRecord& r = *it->second.record;
    return ContainerRef{it->second.device, {r.appId[0], r.appId[1]}, {r.containerId[0], r.containerId[1]}};
}

bool HandleTable::RemoveContainer(const void* handle) {
    std::lock_guard lock(mutex_);
    return containers_.erase(handle) == 1;
}

void* HandleTable::AddKey(const KeyRef& key) {
    auto record = std::make_unique<KeyRecord>();
    // kind stays 0 from the memset, which marks a key record.
    std::memset(record.get(), 0, sizeof(KeyRecord));
    record->agreementId = key.agreementId;
    record->algId = key.algId;
    std::memcpy(record->keyId, key.keyId.data(), 2);
    std::memcpy(record->containerId, key.containerId.data(), 2);
    std::memcpy(record->appId, key.appId.data(), 2);
    record->device = reinterpret_cast<uintptr_t>(key.device);
    void* handle = record.get();
    std::lock_guard lock(mutex_);
    // FindKey answers from this KeyRef copy, not from the packed record.
    keys_[handle] = {Owned<KeyRecord>{std::move(record), key.device, true}, key};
    return handle;
}

std::optional<KeyRef> HandleTable::FindKey(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    if (!handle || it == keys_.end() || !it->second.first.live) return std::nullopt;
    return it->second.second;
}

void HandleTable::SetKeyPadding(const void* handle, bool padding) {
    std::lock_guard lock(mutex_);
    // A handle not held as a key changes nothing.
    if (auto it = keys_.find(handle); it != keys_.end()) it->second.second.padding = padding;
}

void* HandleTable::AddHash(const HashRef& hash) {
    auto record = std::make_unique<HashRecord>();
    std::memset(record.get(), 0, sizeof(HashRecord));
    // 1 marks a hash record, against 0 in key records.
    record->kind = 1;
    record->algId = hash.algId;
    record->device = reinterpret_cast<uintptr_t>(hash.device);
    void* handle = record.get();
    std::lock_guard lock(mutex_);
    hashes_[handle] = {Owned<HashRecord>{std::move(record), hash.device, true}, hash};
    return handle;
}

std::optional<HashRef> HandleTable::FindHash(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = hashes_.find(handle);
    if (!handle || it == hashes_.end() || !it->second.first.live) return std::nullopt;
    return it->second.second;
}

bool HandleTable::RemoveKeyOrHash(const void* handle) {
    std::lock_guard lock(mutex_);
    // A handle sits in at most one of the two maps, as each is a distinct record address; the hash
    // map is searched only when the key map had no match.
    return keys_.erase(handle) == 1 || hashes_.erase(handle) == 1;
}

size_t HandleTable::DeviceCount() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}

size_t HandleTable::KeyAndHashCount() const {
    std::lock_guard lock(mutex_);
    // Counts records orphaned by RemoveDevice too, until they are removed.
    return keys_.size() + hashes_.size();
}

}  // namespace nqx::skf
