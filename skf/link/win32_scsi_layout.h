// The pass-through records as the token's driver stack takes them, and their filling. Windows only.
#pragma once

#if defined(_WIN32)

#include <windows.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "link/scsi_port.h"

namespace nqx::link {

// Direct form: the record, a filler, the sense area (24 bytes used); 96 bytes in and out on x64.
struct ScsiPassThroughDirectWithSense {
    // The direct record points at the caller's buffer instead of holding the data. The filler puts
    // the sense area at offset 60 on x64 (56 + 4) and at 48 on x86 (44 + 4).
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG filler;
    UCHAR sense[32];
};

// Buffered form: the record, a filler, the sense area, then the data (INQUIRY: 192 bytes).
struct ScsiPassThroughWithBuffers {
    // The buffered record carries its data inline, at offset 92 on x64. The driver reads the data
    // from there and writes it back there.
    SCSI_PASS_THROUGH spt;
    ULONG filler;
    UCHAR sense[32];
    UCHAR data[192];
};

// Only 24 of the 32 sense bytes are declared to the driver, so it never writes into the last 8.
inline constexpr UCHAR kSenseLength = 24;

#if defined(_WIN64)
// These asserts pin the offsets the token's driver stack expects. A different SDK layout stops the
// build instead of sending misplaced records.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
static_assert(sizeof(SCSI_PASS_THROUGH) == 56);
static_assert(offsetof(ScsiPassThroughDirectWithSense, sense) == 60);
static_assert(sizeof(ScsiPassThroughDirectWithSense) == 96);
static_assert(offsetof(ScsiPassThroughWithBuffers, sense) == 60);
static_assert(offsetof(ScsiPassThroughWithBuffers, data) == 92);
// 284 = 92 + 192, padded up to a multiple of the record's 8-byte alignment.
static_assert(sizeof(ScsiPassThroughWithBuffers) == 288);  // 284 used, rounded to the record's alignment
#else
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(sizeof(SCSI_PASS_THROUGH) == 44);
static_assert(offsetof(ScsiPassThroughDirectWithSense, sense) == 48);
static_assert(offsetof(ScsiPassThroughWithBuffers, data) == 80);
#endif
// Ensures that copying up to 16 CDB bytes stays inside the record.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) + sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb) <=
              sizeof(SCSI_PASS_THROUGH_DIRECT));

// DataBuffer is the caller's own buffer, so request.data must stay alive until DeviceIoControl
// returns. The memset zeroes every field that is not set here.
inline void FillDirectRequest(const ScsiRequest& request, ScsiPassThroughDirectWithSense* s) {
    std::memset(s, 0, sizeof *s);
    s->sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    s->sptd.PathId = request.pathId;
    s->sptd.TargetId = request.targetId;
    s->sptd.Lun = request.lun;
    s->sptd.CdbLength = UCHAR(request.cdb.size());
    s->sptd.SenseInfoLength = kSenseLength;
    s->sptd.DataIn = request.direction == ScsiDirection::kIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    s->sptd.DataTransferLength = ULONG(request.data.size());
    s->sptd.TimeOutValue = request.timeoutSeconds;
    s->sptd.DataBuffer = request.data.data();
    s->sptd.SenseInfoOffset = offsetof(ScsiPassThroughDirectWithSense, sense);
    // PassThrough refuses CDBs longer than 16 bytes before either fill runs, so CdbLength matches
    // the bytes copied.
    std::memcpy(s->sptd.Cdb, request.cdb.data(), std::min<size_t>(request.cdb.size(), 16));
}

inline void FillBufferedRequest(const ScsiRequest& request, ScsiPassThroughWithBuffers* s) {
    std::memset(s, 0, sizeof *s);
    s->spt.Length = sizeof(SCSI_PASS_THROUGH);
    s->spt.PathId = request.pathId;
    s->spt.TargetId = request.targetId;
    s->spt.Lun = request.lun;
    s->spt.CdbLength = UCHAR(request.cdb.size());
    s->spt.SenseInfoLength = kSenseLength;
    s->spt.DataIn = request.direction == ScsiDirection::kIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    // Capped at the 192-byte data area, so at most that much is copied out or accepted back.
    s->spt.DataTransferLength = ULONG(std::min(request.data.size(), sizeof s->data));
    s->spt.TimeOutValue = request.timeoutSeconds;
    s->spt.DataBufferOffset = offsetof(ScsiPassThroughWithBuffers, data);
    s->spt.SenseInfoOffset = offsetof(ScsiPassThroughWithBuffers, sense);
    std::memcpy(s->spt.Cdb, request.cdb.data(), std::min<size_t>(request.cdb.size(), 16));
    if (request.direction == ScsiDirection::kOut && !request.data.empty())
        std::memcpy(s->data, request.data.data(), s->spt.DataTransferLength);
}

}  // namespace nqx::link

#endif
