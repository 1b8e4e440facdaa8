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

std::optional<std::vector<std::wstring>> VirtualTokenWatch::List() const {
    auto list = std::make_unique<tagVXDEVICE_LIST>();
    uint32_t count = 0;
    if (EnumVXDevices(list.get(), &count) != 0) return std::nullopt;
    std::vector<std::wstring> paths;
    for (uint32_t i = 0; i < count && i < VXDEVICE_LIST_MAX; ++i)
        paths.emplace_back(list->devices[i].szDevicePath);
    return paths;
}

void VirtualTokenWatch::Run() {
    std::vector<std::wstring> known = List().value_or(std::vector<std::wstring>{});
    // A change counts once two reads in a row agree on it, as the system announces a device only
    // once it has settled: one odd read while a token is busy is no removal and no arrival.
    std::optional<std::vector<std::wstring>> pending;
    while (!WaitForStop(periodMs_)) {
        std::optional<std::vector<std::wstring>> now = List();
        if (!now) continue;
        if (*now == known) {
            pending.reset();
            continue;
        }
        if (pending != now) {
            pending = std::move(now);
            continue;
        }
        known = std::move(*pending);
        pending.reset();
        handler_.BeginInvoke(changed_, argument_);
    }
}
