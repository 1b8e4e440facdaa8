#include "virtual_token_watch.h"

#include <cstdlib>
#include <memory>

#include "NQLComm.h"

VirtualTokenWatch::VirtualTokenWatch(ThreadHandler& handler, ThreadHandler::Callback changed, void* argument,
                                     DWORD periodMs)
    : handler_(handler), changed_(changed), argument_(argument), periodMs_(periodMs) {}

VirtualTokenWatch::~VirtualTokenWatch() {
    Stop();
}

bool VirtualTokenWatch::Wanted() {
#if defined(NQX_VIRTUAL_TOKEN)
    const char* value = std::getenv("NQX_VIRTUAL_TOKEN");
    return value && *value;
#else
    return false;
#endif
}

std::vector<std::wstring> VirtualTokenWatch::List() const {
    auto list = std::make_unique<tagVXDEVICE_LIST>();
    uint32_t count = 0;
    std::vector<std::wstring> paths;
    if (EnumVXDevices(list.get(), &count) != 0) return paths;
    for (uint32_t i = 0; i < count && i < VXDEVICE_LIST_MAX; ++i)
        paths.emplace_back(list->devices[i].szDevicePath);
    return paths;
}

void VirtualTokenWatch::Run() {
    std::vector<std::wstring> known = List();
    while (!WaitForStop(periodMs_)) {
        std::vector<std::wstring> now = List();
        if (now == known) continue;
        known = std::move(now);
        handler_.BeginInvoke(changed_, argument_);
    }
}
