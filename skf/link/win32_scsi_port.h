// The platform's SCSI port: on Windows SetupAPI discovery of CD-ROM interfaces and SCSI
// pass-through through DeviceIoControl; elsewhere none (null).
#pragma once

#include <memory>

#include "link/scsi_port.h"

namespace nqx::link {

std::shared_ptr<ScsiPort> MakePlatformScsiPort();

}  // namespace nqx::link
