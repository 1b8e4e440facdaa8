// Discovery, device events and the connection of devices.
#include <windows.h>

#include <cstring>

#include "drive_probe.h"
#include "skf_library.h"
#include "token_paths.h"

namespace nqx::skf {
namespace {

constexpr DWORD kEventPollMs = 100;
constexpr ULONG kEventInserted = 1;
constexpr ULONG kEventRemoved = 2;

// Any token drive at all counts: the first match is opened and dropped at once.
bool TokenDrivePresent(TokenAccess& access) {
    link::ScsiPort* port = access.Port();
    return port && ScanTokenDrives(*port, 0).has_value();
}

// The first path and the list's size minus one, as the event reports them.
ULONG ReportEvent(const std::vector<std::string>& paths, ULONG kind, LPSTR name, ULONG* nameLength,
                  ULONG* event) {
    // Room is checked against the whole multi-string of paths, but only the first path and its
    // terminator are copied. *nameLength then gets the multi-string size minus one.
    const size_t size = MultiString(paths).size();
    if (*nameLength < size) return SAR_NO_ROOM;
    std::memcpy(name, paths.front().c_str(), paths.front().size() + 1);
    *nameLength = ULONG(size - 1);
    *event = kind;
    return SAR_OK;
}

}  // namespace

ULONG SkfLibrary::EnumDev(BOOL_SKF, LPSTR nameList, ULONG* size) {
    if (!size) return SAR_INVALIDHANDLEERR;
    const std::string list = MultiString(FindTokenDevices(*access_));
    if (nameList) {
        if (*size < list.size()) {
            *size = ULONG(list.size());
            return SAR_NO_ROOM;
        }
        std::memcpy(nameList, list.data(), list.size());
    }
    *size = ULONG(list.size());
    // A list of one byte is answered with SAR_DEVICE_REMOVED, though its size, and its bytes when
    // a buffer is given, are still returned.
    return list.size() == 1 ? SAR_DEVICE_REMOVED : SAR_OK;
}

ULONG SkfLibrary::ConnectDev(LPSTR name, DEVHANDLE* out) {
    if (!name || !out) return SAR_INVALIDHANDLEERR;
    // strnlen stops at kMaxPathLength + 1, so an overlong or unterminated name is rejected without
    // reading further.
    if (strnlen(name, kMaxPathLength + 1) > kMaxPathLength) return kConnectFailed;
    const DeviceHandle device = access_->Connect(name);
    if (!device) return kConnectFailed;
    handles_.AddDevice(device);
    *out = device;
    return SAR_OK;
}

ULONG SkfLibrary::DisConnectDev(DEVHANDLE handle) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    // Removing the device from the table hands back a mutex handle, which is released before the
    // device is disconnected.
    win::UniqueHandle lock = handles_.RemoveDevice(handle);
    if (lock) ::ReleaseMutex(lock.get());
    return access_->Disconnect(*device) ? SAR_OK : kConnectFailed;
}

ULONG SkfLibrary::GetDevState(LPSTR devName, ULONG* state) {
    if (!devName || !state) return SAR_INVALIDHANDLEERR;
    *state = 0;
    // State is found by trying to connect and disconnecting at once. Any failure, including an
    // overlong name, just leaves *state at 0 with SAR_OK.
    if (strnlen(devName, kMaxPathLength + 1) > kMaxPathLength) return SAR_OK;
    if (const DeviceHandle device = access_->Connect(devName)) {
        *state = 1;
        access_->Disconnect(device);
    }
    return SAR_OK;
}

ULONG SkfLibrary::WaitForDevEvent(LPSTR devName, ULONG* devNameLen, ULONG* event) {
    // The cancel flag is cleared on entry, so only a CancelWaitForDevEvent issued during this wait
    // ends it. A null devName returns at once.
    cancelWait_.store(false);
    if (!devName) return SAR_OK;
    if (!devNameLen || !event) return SAR_INVALIDHANDLEERR;

    // Whether a token drive is present is taken once; the loop below reports the first change from
    // that state, polling every 100 ms.
    const bool present = TokenDrivePresent(*access_);
    std::vector<std::string> remembered;
    if (present) {
        remembered = FindTokenDevices(*access_);
        if (remembered.empty()) return SAR_FAIL;
        // When a drive is present, its path list is kept for the removal report, and a trial
        // connection checks that the device can still be reached.
        const DeviceHandle device = access_->Connect(remembered.front());
        if (!device) {
            // Pulled out while the wait began: that is the event the caller waits for.
            if (!TokenDrivePresent(*access_))
                return ReportEvent(remembered, kEventRemoved, devName, devNameLen, event);
            return SAR_FAIL;
        }
        access_->Disconnect(device);
    }
    while (!cancelWait_.load()) {
        const bool now = TokenDrivePresent(*access_);
        if (present && !now) return ReportEvent(remembered, kEventRemoved, devName, devNameLen, event);
        if (!present && now) {
            const std::vector<std::string> paths = FindTokenDevices(*access_);
            if (paths.empty()) return SAR_DEVICE_REMOVED;
            return ReportEvent(paths, kEventInserted, devName, devNameLen, event);
        }
        ::Sleep(kEventPollMs);
    }
    // Reached only when the wait is cancelled.
    return SAR_FAIL;
}

ULONG SkfLibrary::CancelWaitForDevEvent() {
    cancelWait_.store(true);
    return SAR_OK;
}

}  // namespace nqx::skf
