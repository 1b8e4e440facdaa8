// The lowest seam of the token link: SCSI pass-through to CD-ROM class devices. Everything above
// (INQUIRY checks, frames, the secure channel, APDUs) is the same code whichever backend answers.
//
// Backends: the Win32 one (SetupAPI + DeviceIoControl, Windows builds), and, when the build has
// the virtual token compiled in, the in-process virtual token and the loopback client of
// nqx-vtoken. A virtual backend is used only when asked for (SelectScsiPortFromEnvironment or
// SetScsiPort); nothing falls back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nqx::link {

enum class ScsiDirection : uint8_t { kOut = 0, kIn = 1 };

// The two forms of the platform's pass-through call: data copied through the request buffer
// (IOCTL_SCSI_PASS_THROUGH) or transferred from the caller's buffer (..._DIRECT).
enum class ScsiForm : uint8_t { kBuffered, kDirect };

struct ScsiRequest {
    ScsiForm form = ScsiForm::kDirect;
    uint8_t pathId = 0;
    uint8_t targetId = 1;
    uint8_t lun = 0;
    std::span<const uint8_t> cdb;  // 6 to 16 bytes
    ScsiDirection direction = ScsiDirection::kIn;
    std::span<uint8_t> data;  // kOut: the bytes sent (size = transfer length); kIn: room for them
    uint32_t timeoutSeconds = 300;
};

// An open device (a CD-ROM interface path or a drive). Closed when destroyed.
class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // Whether the pass-through call succeeded; *transferred gets the bytes moved (may be null).
    virtual bool PassThrough(const ScsiRequest& request, uint32_t* transferred) = 0;
};

class ScsiPort {
public:
    virtual ~ScsiPort() = default;
    // Device paths of the present CD-ROM class interfaces, in enumeration order. False when the
    // interface list cannot be had at all.
    virtual bool EnumerateCdromInterfaces(std::vector<std::string>* paths) = 0;
    // Drive letters ('D'..'Z') the platform reports as removable or CD-ROM, from Z down.
    virtual std::vector<char> ListRemovableDrives() = 0;
    // Opens an interface path, or a drive as "\\.\X:". Null when it cannot be opened.
    virtual std::unique_ptr<ScsiDevice> Open(const std::string& path) = 0;
};

// The port the link uses in this process. Without a selection it is the Win32 port on Windows
// and none elsewhere (no device is then found).
ScsiPort* CurrentScsiPort();
// Installs a port (tests, the in-process virtual token); null returns to the default. The port
// must outlive its use.
void SetScsiPort(std::shared_ptr<ScsiPort> port);

// The environment variable naming a virtual token: "inproc" or "127.0.0.1:<port>".
inline constexpr const char* kVirtualTokenVariable = "NQX_VIRTUAL_TOKEN";

// Makes the in-process virtual token available to the "inproc" choice; the program that links the
// emulator registers it. Without a registration "inproc" finds no device.
using InprocPortFactory = std::function<std::shared_ptr<ScsiPort>()>;
void RegisterInprocPortFactory(InprocPortFactory factory);

// Reads the setting (environment variable) and installs the chosen virtual port. Returns false
// when nothing was asked for, or when the build has no virtual token (the default port stays),
// or when the value is malformed (then no port at all: nothing is found, never the real devices
// by surprise).
bool SelectScsiPortFromEnvironment();

}  // namespace nqx::link
