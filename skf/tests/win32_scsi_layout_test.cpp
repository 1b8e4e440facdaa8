// The pass-through records the Win32 backend hands to DeviceIoControl, filled from the requests
// the link makes. No token is attached here: this checks layouts and contents, not a device.
#include <gtest/gtest.h>

#include "link/token_link.h"
#include "link/win32_scsi_layout.h"
#include "link/win32_scsi_port.h"
#include "scripted_port.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a recorded call back into a request. The data view points into `buffer`, which is
// zero-filled to the recorded transfer length, so `buffer` must outlive any record filled from the
// result.
nqx::link::ScsiRequest Rebuild(const nqx::test::ScsiCall& call, std::vector<uint8_t>& buffer) {
    nqx::link::ScsiRequest r;
    r.form = call.form;
    r.pathId = call.pathId;
    r.targetId = call.targetId;
    r.lun = call.lun;
    r.cdb = call.cdb;
    r.direction = call.direction;
    buffer.assign(call.transferLength, 0);
    r.data = buffer;
    r.timeoutSeconds = call.timeoutSeconds;
    return r;
}

TEST(Win32ScsiLayout, FrameWriteAndReadUseTheDirectRecord) {
    auto port = std::make_shared<nqx::test::ScriptedPort>();
    // Only one scripted answer is queued, yet one frame exchange records two calls: one sending
    // data out, one reading data in.
    port->script->answers.push_back(nqx::test::ClearAnswer(0x10, 0x9000, {}));
    nqx::link::TokenLink link(port);
    nqx::link::DeviceHandle device = nullptr;
    ASSERT_EQ(link.OpenDevice("scripted", &device), nqx::link::LinkResult::kOk);
    Bytes answer;
    // The return value is not checked; the test only inspects the calls the port recorded.
    link.ExchangeFrame(device, Bytes{0x10, 0, 0, 0, 0, 6, 1, 2, 0, 0, 0, 0}, &answer);
    ASSERT_EQ(port->script->calls.size(), 2u);

    std::vector<uint8_t> buffer;
    nqx::link::ScsiPassThroughDirectWithSense s;
    // The first recorded call, the outgoing one, is laid out in the direct record where the data
    // stays in the caller's buffer.
    nqx::link::FillDirectRequest(Rebuild(port->script->calls[0], buffer), &s);
    EXPECT_EQ(s.sptd.Length, 56);
    EXPECT_EQ(s.sptd.PathId, 0);
    EXPECT_EQ(s.sptd.TargetId, 1);
    EXPECT_EQ(s.sptd.Lun, 0);
    EXPECT_EQ(s.sptd.CdbLength, 12);
    EXPECT_EQ(s.sptd.SenseInfoLength, 24);
    // The offset points past the fixed part of the record, where the sense bytes are kept in the
    // same structure.
    EXPECT_EQ(s.sptd.SenseInfoOffset, 60u);
    EXPECT_EQ(s.sptd.TimeOutValue, 300u);
    EXPECT_EQ(s.sptd.DataIn, SCSI_IOCTL_DATA_OUT);
    EXPECT_EQ(s.sptd.DataTransferLength, 32u);
    // The record must point at the rebuilt buffer itself, not at a copy of it.
    EXPECT_EQ(s.sptd.DataBuffer, buffer.data());
    EXPECT_EQ(Bytes(s.sptd.Cdb, s.sptd.Cdb + 12), Bytes({0xE2, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0, 0, 0}));

    // `buffer` is reassigned here, so the earlier DataBuffer pointer must not be used after this
    // line.
    nqx::link::FillDirectRequest(Rebuild(port->script->calls[1], buffer), &s);
    // The second call reads the answer back, so its direction flips to data-in.
    EXPECT_EQ(s.sptd.DataIn, SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(s.sptd.DataTransferLength, 2148u);
    EXPECT_EQ(s.sptd.Cdb[0], 0xE1);
}

TEST(Win32ScsiLayout, DiscoveryInquiryUsesTheBufferedRecord) {
    auto port = std::make_shared<nqx::test::ScriptedPort>();
    nqx::link::TokenLink link(port);
    // Enumerating makes exactly one call, a 6-byte command, which is checked below in the buffered
    // record form.
    EXPECT_EQ(link.EnumerateTokens(), std::vector<std::string>({"scripted"}));
    ASSERT_EQ(port->script->calls.size(), 1u);
    std::vector<uint8_t> buffer;
    nqx::link::ScsiPassThroughWithBuffers s;
    nqx::link::FillBufferedRequest(Rebuild(port->script->calls[0], buffer), &s);
    EXPECT_EQ(s.spt.PathId, 1);
    EXPECT_EQ(s.spt.TargetId, 1);
    EXPECT_EQ(s.spt.CdbLength, 6);
    EXPECT_EQ(s.spt.DataTransferLength, 192u);
    // Discovery uses a one-second timeout, far shorter than the 300 seconds of frame exchanges.
    EXPECT_EQ(s.spt.TimeOutValue, 1u);
    // In the buffered record, data is placed inside the structure at a fixed offset after the
    // sense area, instead of being pointed to.
    EXPECT_EQ(s.spt.DataBufferOffset, 92u);
    EXPECT_EQ(s.spt.SenseInfoOffset, 60u);
    EXPECT_EQ(Bytes(s.spt.Cdb, s.spt.Cdb + 6), Bytes({0x12, 0, 0, 0, 0xC0, 0}));
}

TEST(Win32ScsiLayout, PlatformPortEnumeratesWithoutTokens) {
    // Under Wine there is no token: the list is empty (or the platform's CD-ROM drives, none of
    // which answer as a token), never a crash.
    nqx::link::TokenLink link(nqx::link::MakePlatformScsiPort());
    EXPECT_TRUE(link.EnumerateTokens().empty());
}

}  // namespace
