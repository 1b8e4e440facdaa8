// A host program of NQLComm.dll the way other programs use it: load it, open a token (the virtual
// token named by NQX_VIRTUAL_TOKEN), unload it, exit. The exit code says how far it got; a DLL that
// leaves anything behind in the process crashes or hangs it after FreeLibrary.
#include <windows.h>

#include <cstdint>

#include "NQLComm.h"

namespace {

template <typename Function>
Function Find(HMODULE dll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

int Probe() {
    HMODULE dll = ::LoadLibraryW(L"NQLComm.dll");
    if (!dll) return 10;
    const auto enumDevices = Find<int (*)(tagVXDEVICE_LIST*, uint32_t*)>(dll, "EnumVXDevices");
    const auto openDevice = Find<decltype(&OpenVXDevice)>(dll, "OpenVXDevice");
    const auto deviceId = Find<decltype(&dev_getDeviceID)>(dll, "dev_getDeviceID");
    const auto closeDevice = Find<decltype(&CloseVXDevice)>(dll, "CloseVXDevice");
    if (!enumDevices || !openDevice || !deviceId || !closeDevice) return 11;

    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    if (enumDevices(&list, &count) != 0 || count == 0) return 12;
    void* device =
        openDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    if (device == NQLCOMM_NO_DEVICE) return 13;
    char serial[17] = {};
    const bool read = deviceId(device, serial, sizeof serial) == TOKEN_STATUS_OK;
    if (closeDevice(device) != 0 || !read) return 14;
    if (!::FreeLibrary(dll)) return 15;
    // Nothing of the DLL may still be reachable: threads, exit handlers, TLS callbacks.
    ::Sleep(200);
    return 0;
}

}  // namespace

int main() {
    return Probe();
}
