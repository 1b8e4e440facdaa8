// The handles this library gives out, each checked against this table before use: a pointer that
// the table does not hold, or holds as another kind, is refused and never dereferenced.
//
// Application and container handles point at records whose layout another module reads
// (AppRecord and ContainerRecord, skf_interface.h). Records of a disconnected device stay allocated until
// closed but no longer resolve, so a handle value the link reuses for a new device never reaches an old
// record.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "link/token_link.h"
#include "skf_interface.h"
#include "win/handles.h"

namespace nqx::skf {

using link::DeviceHandle;
using Id2 = std::array<uint8_t, 2>;

struct AppRef {
    DeviceHandle device;
    Id2 appId;
};

struct ContainerRef {
    DeviceHandle device;
    Id2 appId;
    Id2 containerId;
};

// Key and hash records: the kind byte first, as every caller that tells them apart expects.
#pragma pack(push, 1)
struct KeyRecord {
    uint8_t kind;  // 0
    uint32_t agreementId;
    uint32_t algId;
    uint8_t keyId[2];
    uint8_t containerId[2];
    uint8_t appId[2];
    uint64_t device;
};
struct HashRecord {
    uint8_t kind;  // 1
    uint32_t algId;
    uint64_t device;
};
#pragma pack(pop)
static_assert(sizeof(KeyRecord) == 23 && offsetof(KeyRecord, keyId) == 9 &&
              offsetof(KeyRecord, device) == 15);
static_assert(sizeof(HashRecord) == 13);

struct KeyRef {
    DeviceHandle device;
    uint32_t agreementId = 0;  // agreement handles only; their key id is 0
    uint32_t algId = 0;
    Id2 keyId{}, containerId{}, appId{};
    // What the library remembers of the key's running operation: the padding chosen at its start.
    bool padding = false;
};

struct HashRef {
    DeviceHandle device;
    uint32_t algId = 0;
};

class HandleTable {
public:
    void AddDevice(DeviceHandle device);
    std::optional<DeviceHandle> FindDevice(const void* handle) const;
    // Forgets the device; its applications and containers stop resolving. Returns the lock it held.
    win::UniqueHandle RemoveDevice(const void* handle);

    // The device lock kept between SKF_LockDev and SKF_UnlockDev.
    bool HasLock(DeviceHandle device) const;
    void KeepLock(DeviceHandle device, win::UniqueHandle lock);
    win::UniqueHandle TakeLock(DeviceHandle device);

    void* AddApp(DeviceHandle device, Id2 appId);
    std::optional<AppRef> FindApp(const void* handle) const;
    // Frees the record; false when the table does not hold it as an application.
    bool RemoveApp(const void* handle);

    void* AddContainer(const AppRef& app, Id2 containerId);
    std::optional<ContainerRef> FindContainer(const void* handle) const;
    bool RemoveContainer(const void* handle);

    void* AddKey(const KeyRef& key);
    std::optional<KeyRef> FindKey(const void* handle) const;
    void SetKeyPadding(const void* handle, bool padding);
    void* AddHash(const HashRef& hash);
    std::optional<HashRef> FindHash(const void* handle) const;
    // Frees a key or hash record; false when the table holds neither.
    bool RemoveKeyOrHash(const void* handle);

    // What a caller holds open: connected devices, and key and hash records not closed yet (those of
    // a device gone since included, as their records are still held).
    size_t DeviceCount() const;
    size_t KeyAndHashCount() const;

private:
    struct DeviceEntry {
        win::UniqueHandle lock;
    };
    template <typename Record>
    struct Owned {
        std::unique_ptr<Record> record;
        DeviceHandle device;
        bool live = true;
    };
    void Orphan(DeviceHandle device);

    mutable std::mutex mutex_;
    std::map<const void*, DeviceEntry> devices_;
    std::map<const void*, Owned<AppRecord>> apps_;
    std::map<const void*, Owned<ContainerRecord>> containers_;
    std::map<const void*, std::pair<Owned<KeyRecord>, KeyRef>> keys_;
    std::map<const void*, std::pair<Owned<HashRecord>, HashRef>> hashes_;
};

}  // namespace nqx::skf
