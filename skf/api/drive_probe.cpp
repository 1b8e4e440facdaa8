/*
 * Finds token drives by walking the port's removable drive letters, opening each, sending a
 * 64-byte INQUIRY and matching its vendor and product text. ScanTokenDrives counts matches until
 * the n-th and returns that drive still open; any other drive opened along the way is released
 * when its pointer leaves scope.
 */
#include "drive_probe.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include "link/frame_codec.h"

namespace nqx::skf {
namespace {

constexpr uint8_t kInquiryAllocation = 0x40;
constexpr uint32_t kInquiryTimeoutSeconds = 200;
constexpr size_t kVendorOffset = 8;
constexpr size_t kProductOffset = 16;

}  // namespace

bool ScsiInquiryDrive(link::ScsiDevice& drive, std::array<uint8_t, kDriveInquirySize>* data) {
    // Zeroed first, so any bytes the drive does not return read as zero.
    data->fill(0);
    link::ScsiRequest request;
    request.form = link::ScsiForm::kDirect;
    request.pathId = 0;
    request.targetId = 1;
    request.lun = 0;
    const auto cdb = link::InquiryCdb(kInquiryAllocation);
    request.cdb = cdb;
    request.direction = link::ScsiDirection::kIn;
    request.data = *data;
    request.timeoutSeconds = kInquiryTimeoutSeconds;
    return drive.PassThrough(request, nullptr);
}

bool IsTokenDriveInquiry(std::span<const uint8_t, kDriveInquirySize> data) {
    std::string text(data.begin() + kVendorOffset, data.end());
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view view(text);
    // The product view starts 8 bytes into the text, which is offset 16 of the data. It is cut at
    // its first NUL before the search for W7702.
    const std::string_view product = view.substr(kProductOffset - kVendorOffset);
    return view.starts_with("VXUSB") &&
           product.substr(0, product.find('\0')).find("W7702") != std::string_view::npos;
}

std::optional<DriveProbe> ScanTokenDrives(link::ScsiPort& port, int n) {
    int found = 0;
    for (char letter : port.ListRemovableDrives()) {
        auto drive = port.Open(std::string("\\\\.\\") + letter + ":");
        if (!drive) continue;
        std::array<uint8_t, kDriveInquirySize> data;
        if (!ScsiInquiryDrive(*drive, &data) || !IsTokenDriveInquiry(data)) continue;
        // found counts matches from 0, so n = 0 returns the first token drive.
        if (found++ == n) return DriveProbe{letter, std::move(drive)};
    }
    return std::nullopt;
}

}  // namespace nqx::skf
