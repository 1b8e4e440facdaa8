// Discovery, device events, connection, device information, the device authentication key and
// the device lock against virtual tokens in this process through the real link; the drive probe's
// request and match against a recording SCSI double.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "drive_probe.h"
#include "inproc_port.h"
#include "lock_name.h"
#include "skf_library.h"

namespace nqx::skf::test {
namespace {

using nqx::vtoken::Fault;
using nqx::vtoken::FaultKind;
using nqx::vtoken::InprocPort;
using nqx::vtoken::VirtualToken;
using Clock = std::chrono::steady_clock;

class SkfOnVirtualToken : public ::testing::Test {
protected:
    // Seeds and serials restart at index 0 on every call, so the first token is "SN0" with seed
    // 100, and two calls of AddTokens(1) each add a token numbered 0.
    void AddTokens(int n) {
        for (int i = 0; i < n; ++i) {
            nqx::vtoken::VirtualTokenOptions options;
            options.seed = 100 + uint64_t(i);
            options.serialNumber = "SN" + std::to_string(i);
            port->AddToken(std::make_shared<VirtualToken>(options));
        }
    }
    // Uses EXPECT rather than ASSERT, so a failed connect lets the test go on with a null handle.
    DEVHANDLE Connect(int i = 0) {
        DEVHANDLE dev = nullptr;
        std::string path = InprocPort::PathOf(i);
        EXPECT_EQ(lib.ConnectDev(path.data(), &dev), SAR_OK);
        return dev;
    }
    VirtualToken& Token(int i = 0) { return *port->Token(i); }

    // Members are built in declaration order, and both link and lib need port to exist first, so
    // this order must be kept.
    std::shared_ptr<InprocPort> port = std::make_shared<InprocPort>();
    link::TokenLink link{port};
    SkfLibrary lib{MakeLinkAccess(link, port)};
};

// EnumDev writes a list of paths, each ending in NUL, plus one final NUL. With no tokens it
// reports SAR_DEVICE_REMOVED and a size of 1.
TEST_F(SkfOnVirtualToken, EnumDevReportsTheMultiStringAndItsSize) {
    ULONG size = 99;
    EXPECT_EQ(lib.EnumDev(1, nullptr, &size), SAR_DEVICE_REMOVED);
    EXPECT_EQ(size, 1u);

    AddTokens(1);
    const std::string p = InprocPort::PathOf(0);
    ASSERT_EQ(lib.EnumDev(1, nullptr, &size), SAR_OK);
    // One path p needs p.size() + 2 bytes: the path, its NUL and the closing NUL.
    EXPECT_EQ(size, p.size() + 2);
    std::string buffer(64, '#');
    size = ULONG(p.size() + 1);
    // A buffer one byte short is refused with SAR_NO_ROOM. The required size is written back, and
    // the buffer is left untouched, as the next checks show.
    EXPECT_EQ(lib.EnumDev(1, buffer.data(), &size), SAR_NO_ROOM);
    EXPECT_EQ(size, p.size() + 2);
    EXPECT_EQ(buffer, std::string(64, '#'));
    // Reuses the size the failed call wrote back, which is now large enough.
    ASSERT_EQ(lib.EnumDev(1, buffer.data(), &size), SAR_OK);
    EXPECT_EQ(buffer.substr(0, size), p + std::string(2, '\0'));

    AddTokens(1);
    size = ULONG(buffer.size());
    ASSERT_EQ(lib.EnumDev(1, buffer.data(), &size), SAR_OK);
    EXPECT_EQ(buffer.substr(0, size), p + '\0' + InprocPort::PathOf(1) + std::string(2, '\0'));
    Token(0).Unplug();
    Token(1).Unplug();
    // Once every token is unplugged, even a call with a buffer gives SAR_DEVICE_REMOVED and size
    // 1.
    EXPECT_EQ(lib.EnumDev(1, buffer.data(), &size), SAR_DEVICE_REMOVED);
    EXPECT_EQ(size, 1u);
}

TEST_F(SkfOnVirtualToken, ConnectsReadsAndLabelsTheDevice) {
    AddTokens(1);
    DEVHANDLE dev = Connect();
    DEVINFO info{};
    ASSERT_EQ(lib.GetDevInfo(dev, &info), SAR_OK);
    // "Norqal" is the label a fresh virtual token reports before any SetLabel.
    EXPECT_STREQ(info.Label, "Norqal");
    EXPECT_EQ(std::string(info.SerialNumber), "SN0");
    char label[] = "Work";
    ASSERT_EQ(lib.SetLabel(dev, label), SAR_OK);
    ASSERT_EQ(lib.GetDevInfo(dev, &info), SAR_OK);
    EXPECT_STREQ(info.Label, "Work");

    ULONG state = 9;
    std::string path = InprocPort::PathOf(0), other = "\\\\?\\usbstor#cdrom";
    // GetDevState returns SAR_OK for any path and reports presence in state: 1 for a connected
    // token's path, 0 for an unknown one.
    EXPECT_EQ(lib.GetDevState(path.data(), &state), SAR_OK);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(lib.GetDevState(other.data(), &state), SAR_OK);
    EXPECT_EQ(state, 0u);

    EXPECT_EQ(lib.DisConnectDev(dev), SAR_OK);
    // After DisConnectDev the handle is dead, so both a read and a second disconnect give
    // SAR_INVALIDHANDLEERR.
    EXPECT_EQ(lib.GetDevInfo(dev, &info), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(lib.DisConnectDev(dev), SAR_INVALIDHANDLEERR);
    DEVHANDLE none = nullptr;
    // A failed connect leaves the out handle null.
    EXPECT_EQ(lib.ConnectDev(other.data(), &none), kConnectFailed);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SkfOnVirtualToken, ChangesTheDeviceAuthenticationKeyThroughTheMacExchange) {
    AddTokens(1);
    DEVHANDLE dev = Connect();
    uint8_t key[16];
    // The key is the bytes 0xA0 to 0xAF. The check reads the token's stored key directly, so it
    // confirms the exchange reached the device.
    for (uint8_t i = 0; i < 16; ++i) key[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(lib.ChangeDevAuthKey(dev, key, 16), SAR_OK);
    EXPECT_EQ(Token().DeviceAuthKey(), std::vector<uint8_t>(key, key + 16));
    // Only a 16-byte key is accepted here, so 17 is rejected as a length error.
    EXPECT_EQ(lib.ChangeDevAuthKey(dev, key, 17), SAR_INDATALENERR);
    lib.DisConnectDev(dev);
}

TEST_F(SkfOnVirtualToken, HostileAnswersBecomeFailuresOrTheirStatus) {
    AddTokens(1);
    DEVHANDLE dev = Connect();
    DEVINFO info;
    struct Case {
        Fault fault;
        ULONG expected;
    };
    // Transport faults (short, oversized, bad MAC, no answer) all collapse to SAR_FAIL. A status
    // word 0x6A82 is passed on as kStatusBase | 0x6A82, while 0x0024 maps to SAR_PIN_INCORRECT.
    const Case cases[] = {
        {{FaultKind::kShortAnswer, 0, 0}, SAR_FAIL},
        {{FaultKind::kOversizedLength, 0, 0}, SAR_FAIL},
        {{FaultKind::kBadMac, 0, 0}, SAR_FAIL},
        {{FaultKind::kNoAnswer, 0, 0}, SAR_FAIL},
        {{FaultKind::kStatusWord, 0x6A82, 0}, kStatusBase | 0x6A82},
        {{FaultKind::kStatusWord, 0x0024, 0}, SAR_PIN_INCORRECT},
    };
    for (const Case& c : cases) {
        Token().InjectFault(c.fault);
        // Streams the fault kind so a failure names the case.
        EXPECT_EQ(lib.GetDevInfo(dev, &info), c.expected) << int(c.fault.kind);
        Token().ClearFaults();
    }
    // With faults cleared, the same handle works again, so a bad answer does not break the
    // connection.
    EXPECT_EQ(lib.GetDevInfo(dev, &info), SAR_OK);
    lib.DisConnectDev(dev);
}

TEST_F(SkfOnVirtualToken, TheLockIsHeldUntilUnlockedAndATimeOutIsNotSuccess) {
    AddTokens(2);
    // first and second are two handles on token 0, and otherToken is on token 1, so the lock can
    // be tested per token rather than per handle.
    DEVHANDLE first = Connect(0), second = Connect(0), otherToken = Connect(1);
    ASSERT_EQ(lib.LockDev(first, 1000), SAR_OK);
    // contended tells the main thread the other thread has met the lock. release tells the other
    // thread the lock was dropped.
    std::promise<void> release, contended;
    auto releaseSignal = release.get_future();
    auto contendedSignal = contended.get_future();
    std::thread holder([&] {
        // The other thread contends for the same token's lock, and not for the other token's.
        EXPECT_EQ(lib.LockDev(second, 100), SAR_TIMEOUTERR);
        EXPECT_EQ(lib.LockDev(otherToken, 100), SAR_OK);
        EXPECT_EQ(lib.UnlockDev(otherToken), SAR_OK);
        contended.set_value();
        releaseSignal.wait();
        // The 2000 ms limit gives room for the main thread's unlock to arrive.
        EXPECT_EQ(lib.LockDev(second, 2000), SAR_OK);
        EXPECT_EQ(lib.UnlockDev(second), SAR_OK);
    });
    // The lock is let go only after the other thread met it (however late that thread started).
    contendedSignal.wait();
    EXPECT_EQ(lib.UnlockDev(first), SAR_OK);
    release.set_value();
    holder.join();
    // Unlocking when no lock is held reports SAR_UNKNOWNERR.
    EXPECT_EQ(lib.UnlockDev(first), SAR_UNKNOWNERR) << "nothing held";
    for (DEVHANDLE d : {first, second, otherToken}) lib.DisConnectDev(d);
}

TEST(SkfLockName, TokenTextCannotChooseTheNamespace) {
    DEVINFO info{};
    // A backslash is escaped as %5C, so "Global\\x" cannot pick the Global namespace.
    std::strcpy(info.Label, "Global\\x");
    std::strcpy(info.Issuer, "Iss");
    // '%' itself is escaped as %25, so "S%1" becomes "S%251".
    std::strcpy(info.SerialNumber, "S%1");
    // Manufacturer fills its whole 64-byte width with no NUL, and all 64 bytes appear in the name.
    std::memcpy(info.Manufacturer, std::string(64, 'M').data(), 64);  // no NUL: the field's width
    // Bytes after the label's NUL are not used, so this 0x01 is absent from the expected name.
    info.Label[20] = '\x01';
    // The name is Label, Issuer, SerialNumber and Manufacturer joined with no separator.
    EXPECT_EQ(LockName(info), L"Global%5CxIssS%251" + std::wstring(64, L'M'));
    std::strcpy(info.Label, "a\x7F\xE4");
    // 0x7F and the high byte 0xE4 are escaped as upper-case hex. Only the label's seven characters
    // are compared.
    EXPECT_EQ(LockName(info).substr(0, 7), L"a%7F%E4");
}

TEST_F(SkfOnVirtualToken, DeviceEventsReportPlugAndUnplug) {
    AddTokens(1);
    const std::string p = InprocPort::PathOf(0);
    char name[300] = {};
    ULONG length = sizeof name, event = 0;
    // The delay aims to have the unplug happen while WaitForDevEvent is waiting. The future's
    // destructor waits for the task to finish.
    auto pull = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Token().Unplug();
    });
    ASSERT_EQ(lib.WaitForDevEvent(name, &length, &event), SAR_OK);
    // Event 2 is a removal and event 1 an arrival. The returned length counts the path's NUL.
    EXPECT_EQ(event, 2u);
    EXPECT_EQ(std::string(name), p);
    EXPECT_EQ(length, p.size() + 1);

    length = sizeof name;
    auto plug = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Token().Plug();
    });
    ASSERT_EQ(lib.WaitForDevEvent(name, &length, &event), SAR_OK);
    EXPECT_EQ(event, 1u);
    EXPECT_EQ(std::string(name), p);
    EXPECT_EQ(length, p.size() + 1);

    // A name buffer too small for the list.
    length = 4;
    auto pullAgain = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Token().Unplug();
    });
    // A 4-byte name buffer cannot hold the path, so the event is reported as SAR_NO_ROOM.
    EXPECT_EQ(lib.WaitForDevEvent(name, &length, &event), SAR_NO_ROOM);
}

// No tokens are added, so only the cancel can end this wait.
TEST_F(SkfOnVirtualToken, ACancelFromAnotherThreadEndsTheWait) {
    char name[300];
    ULONG length = sizeof name, event = 0;
    // Because this earlier cancel is not kept, the wait below blocks until the canceller runs.
    lib.CancelWaitForDevEvent();  // a cancel while no wait runs is forgotten
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelledAt = Clock::now();
        lib.CancelWaitForDevEvent();
    });
    const ULONG result = lib.WaitForDevEvent(name, &length, &event);
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_EQ(result, SAR_FAIL);
    // The wait must end within a second of the cancel, not at some later timeout.
    EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(1000));
    // A later call with a null name gives SAR_OK, not the SAR_FAIL of a cancel.
    EXPECT_EQ(lib.WaitForDevEvent(nullptr, &length, &event), SAR_OK);
}

// A drive that records the request and answers with given inquiry data.
class RecordingDrive : public link::ScsiDevice {
public:
    // seen and cdb point into the owning port, which must outlive the device. Each PassThrough
    // overwrites them, so they hold the last request.
    RecordingDrive(std::vector<uint8_t> inquiry, link::ScsiRequest* seen, std::vector<uint8_t>* cdb)
        : inquiry_(std::move(inquiry)), seen_(seen), cdb_(cdb) {}
    bool PassThrough(const link::ScsiRequest& request, uint32_t*) override {
        *seen_ = request;
        cdb_->assign(request.cdb.begin(), request.cdb.end());
        // Copies at most the request buffer's size. A 64-byte buffer gets the 8 zero bytes and the
        // text, and any remaining bytes are left as they were.
        std::memcpy(request.data.data(), inquiry_.data(), std::min(inquiry_.size(), request.data.size()));
        return true;
    }

private:
    std::vector<uint8_t> inquiry_;
    link::ScsiRequest* seen_;
    std::vector<uint8_t>* cdb_;
};

class DrivesPort : public link::ScsiPort {
public:
    std::map<char, std::string> drives;  // letter -> text from inquiry offset 8
    link::ScsiRequest seen;
    std::vector<uint8_t> cdb;
    std::vector<std::string> opened;
    // Reports no CD-ROM interfaces, so the probe has only the removable drives to try.
    bool EnumerateCdromInterfaces(std::vector<std::string>*) override { return false; }
    std::vector<char> ListRemovableDrives() override {
        std::vector<char> letters;
        // Letters are listed from the highest down, so with E to H the order is H, G, F, E.
        for (auto it = drives.rbegin(); it != drives.rend(); ++it) letters.push_back(it->first);
        return letters;
    }
    std::unique_ptr<link::ScsiDevice> Open(const std::string& path) override {
        opened.push_back(path);
        // `\\.\H:` is six characters with the letter at index 4. Any other path looks up letter 0,
        // which is never present, so Open returns nullptr.
        auto it = drives.find(path.size() == 6 ? path[4] : 0);
        if (it == drives.end()) return nullptr;
        // Eight zero bytes come first, so the mapped text starts at inquiry offset 8.
        std::vector<uint8_t> inquiry(8, 0);
        inquiry.insert(inquiry.end(), it->second.begin(), it->second.end());
        return std::make_unique<RecordingDrive>(inquiry, &seen, &cdb);
    }
};

TEST(SkfDriveProbe, SendsTheDirectInquiryAndMatchesUpperCased) {
    DrivesPort port;
    port.drives['E'] = "VXUSB   W7702 Norqal    ";
    port.drives['F'] = "VXUSB   OtherDisk       ";
    port.drives['G'] = "vxusb   w7702 norqal    ";
    port.drives['H'] = "VXUSBW77";
    // H is tried first and fails, and G matches after upper-casing, so index 0 yields G.
    auto probe = ScanTokenDrives(port, 0);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->letter, 'G') << "lower case matches; letters from Z down";
    // This is a SCSI INQUIRY CDB asking for 0x40 = 64 bytes, matching the data size checked below.
    EXPECT_EQ(port.cdb, std::vector<uint8_t>({0x12, 0, 0, 0, 0x40, 0}));
    EXPECT_EQ(port.seen.form, link::ScsiForm::kDirect);
    EXPECT_EQ(port.seen.pathId, 0);
    EXPECT_EQ(port.seen.targetId, 1);
    EXPECT_EQ(port.seen.lun, 0);
    EXPECT_EQ(port.seen.data.size(), 64u);
    EXPECT_EQ(port.seen.timeoutSeconds, 200u);
    // The first path opened is H's, confirming the scan runs from the highest letter.
    EXPECT_EQ(port.opened.front(), "\\\\.\\H:");

    // Index 1 skips G and F, leaving E as the second match.
    probe = ScanTokenDrives(port, 1);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->letter, 'E');
    EXPECT_FALSE(ScanTokenDrives(port, 2)) << "F's product lacks W7702, H has it only in the vendor field";
}

}  // namespace
}  // namespace nqx::skf::test
