// The drive probe: token drives among the removable and CD-ROM drive letters, found by a direct
// INQUIRY of 64 bytes whose text is compared upper-cased.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "link/scsi_port.h"

namespace nqx::skf {

inline constexpr size_t kDriveInquirySize = 64;

// The open drive that matched; closing it is freeing the probe.
struct DriveProbe {
    char letter = 0;
    std::unique_ptr<link::ScsiDevice> drive;
};

// INQUIRY through the direct pass-through: path 0, target 1, 64 bytes in, 200 s.
bool ScsiInquiryDrive(link::ScsiDevice& drive, std::array<uint8_t, kDriveInquirySize>* data);
// Vendor "VXUSB" at 8 and "W7702" within the product identification (from 16), both upper-cased.
bool IsTokenDriveInquiry(std::span<const uint8_t, kDriveInquirySize> data);
// The n-th token drive (from 0, letters from Z down), open; nothing when there are fewer.
std::optional<DriveProbe> ScanTokenDrives(link::ScsiPort& port, int n);

}  // namespace nqx::skf
