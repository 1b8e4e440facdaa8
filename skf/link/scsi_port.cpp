// Choice of the SCSI port: the platform's by default, a virtual one only when asked for.
#include "link/scsi_port.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "link/loopback_port.h"
#include "link/win32_scsi_port.h"

namespace nqx::link {
namespace {

struct PortChoice {
    std::mutex mutex;
    std::shared_ptr<ScsiPort> chosen;
    bool explicitChoice = false;  // SetScsiPort or the environment decided, even if to "none"
    std::shared_ptr<ScsiPort> platform;
    InprocPortFactory inprocFactory;
};

PortChoice& Choice() {
    static PortChoice choice;
    return choice;
}

}  // namespace

ScsiPort* CurrentScsiPort() {
    PortChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    if (c.explicitChoice) return c.chosen.get();
    if (!c.platform) c.platform = MakePlatformScsiPort();
    return c.platform.get();
}

void SetScsiPort(std::shared_ptr<ScsiPort> port) {
    PortChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    c.explicitChoice = port != nullptr;
    c.chosen = std::move(port);
}

void RegisterInprocPortFactory(InprocPortFactory factory) {
    PortChoice& c = Choice();
    std::lock_guard lock(c.mutex);
    c.inprocFactory = std::move(factory);
}

bool SelectScsiPortFromEnvironment() {
#if defined(NQX_VIRTUAL_TOKEN)
    const char* value = std::getenv(kVirtualTokenVariable);
    if (!value || !*value) return false;
    const std::string_view v(value);
    PortChoice& c = Choice();
    std::shared_ptr<ScsiPort> port;
    if (v == "inproc") {
        InprocPortFactory factory;
        {
            std::lock_guard lock(c.mutex);
            factory = c.inprocFactory;
        }
        if (factory) port = factory();
    } else {
        port = MakeLoopbackScsiPort(std::string(v));
    }
    std::lock_guard lock(c.mutex);
    c.explicitChoice = true;  // asked for a virtual token: never the real devices instead
    c.chosen = std::move(port);
    return c.chosen != nullptr;
#else
    return false;
#endif
}

}  // namespace nqx::link
