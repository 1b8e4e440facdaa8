#include "device_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <iterator>
#include <thread>

namespace {

class DeviceContextTest : public ::testing::Test {
protected:
    void TearDown() override {
        token_.SetHandle(NQLCOMM_NO_DEVICE);
        token_.SetCount(0);
        token_.ClearInfo();
        token_.SetNewGeneration(false);
    }
    DeviceContext& token_ = DeviceContext::Instance();
};

// The names the windows read are the owner's state, not copies of it.
TEST_F(DeviceContextTest, TheWindowsNamesShowTheOwnersState) {
    int something = 0;
    token_.SetHandle(&something);
    token_.SetCount(2);
    token_.SetNewGeneration(true);
    tagDEVICEINFO info{};
    info.nPinMinLength = 6;
    std::wmemcpy(info.szModel, L"Q9", 2);
    token_.SetInfo(info);
    EXPECT_EQ(g_hDevice, &something);
    EXPECT_TRUE(token_.HasToken());
    EXPECT_EQ(g_nDeviceCount, 2u);
    EXPECT_TRUE(g_bNewGenDevice);
    EXPECT_EQ(g_deviceInfo.nPinMinLength, 6u);
    EXPECT_STREQ(g_deviceInfo.szModel, L"Q9");

    token_.SetHandle(NQLCOMM_NO_DEVICE);
    token_.ClearInfo();
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
    EXPECT_FALSE(token_.HasToken());
    EXPECT_EQ(g_deviceInfo.nPinMinLength, 0u);
    // Closing without a token leaves nothing to close.
    token_.Close();
    EXPECT_EQ(g_hDevice, NQLCOMM_NO_DEVICE);
}

// Another thread sees the handle and the serial number the owner last published: each change
// of either, the clearing of the record and the close.
TEST_F(DeviceContextTest, OtherThreadsSeeTheTokenTheOwnerPublished) {
    auto seen = [this] {
        DeviceContext::SharedToken token;
        std::thread([&] { token = token_.Shared(); }).join();
        return token;
    };
    EXPECT_EQ(seen().handle, NQLCOMM_NO_DEVICE);
    int something = 0;
    token_.SetHandle(&something);
    token_.SetSerial(L"NQ0000000000ABCD");
    DeviceContext::SharedToken token = seen();
    EXPECT_EQ(token.handle, &something);
    EXPECT_EQ(token.serial, L"NQ0000000000ABCD");

    tagDEVICEINFO info{};
    std::wmemcpy(info.szSerial, L"NQ1", 3);
    token_.SetInfo(info);
    EXPECT_EQ(seen().serial, L"NQ1");
    token_.ClearInfo();
    EXPECT_EQ(seen().serial, L"");
    token_.SetHandle(NQLCOMM_NO_DEVICE);
    EXPECT_EQ(seen().handle, NQLCOMM_NO_DEVICE);
}

// The serial number stays within its field, whatever the record holds; the one written by the
// detection is cut to the field and marked valid.
TEST_F(DeviceContextTest, SerialStaysWithinItsField) {
    EXPECT_EQ(token_.Serial(), L"");
    EXPECT_EQ(token_.SerialAnsi(), "");

    tagDEVICEINFO full{};
    std::wmemset(full.szSerial, L'7', std::size(full.szSerial));  // no terminator at all
    std::wmemset(full.szModel, L'M', 4);
    token_.SetInfo(full);
    EXPECT_EQ(token_.Serial(), std::wstring(std::size(full.szSerial), L'7'));
    EXPECT_EQ(token_.GroupedSerial().size(), 0u) << "too long for the 20 characters shown";

    token_.ClearInfo();
    token_.SetSerial(L"0123456789ABCDEFXYZ");
    EXPECT_EQ(token_.Serial(), L"0123456789ABCDEF");
    EXPECT_EQ(token_.SerialAnsi(), "0123456789ABCDEF");
    EXPECT_EQ(token_.GroupedSerial(), L"0123 4567 89AB CDEF");
    EXPECT_TRUE(g_deviceInfo.dwFlags & DEVICEINFO_SERIAL_VALID);
    token_.SetSerial(nullptr);
    EXPECT_EQ(token_.Serial(), L"");

    token_.SetFirmware(L"1.02.003.0000000000000000000000000000000");
    EXPECT_EQ(std::wstring(g_deviceInfo.szFirmware),
              std::wstring(L"1.02.003.0000000000000000000000000000000", 32));
}

// Only the thread that changes the state may change it: another thread sees that it may not, and a
// change from it ends the process rather than tear the state under the windows.
TEST_F(DeviceContextTest, OnlyTheOwnerThreadChangesIt) {
    token_.SetCount(0);
    EXPECT_TRUE(token_.OnOwnerThread());
    bool otherMay = true;
    std::thread([&] { otherMay = DeviceContext::Instance().OnOwnerThread(); }).join();
    EXPECT_FALSE(otherMay);

    EXPECT_DEATH(
        {
            DeviceContext::Instance().SetCount(0);
            std::thread([] { DeviceContext::Instance().SetCount(1); }).join();
        },
        "");
    EXPECT_EQ(g_nDeviceCount, 0u);

    // The token's sequence is the other thread that may: its operations reopen the token.
    std::atomic<bool> sequenceMay{false};
    std::atomic<bool> done{false};
    ASSERT_TRUE(token_.Runner().Post([&] {
        sequenceMay = token_.OnOwnerThread();
        token_.SetCount(3);
        done = true;
    }));
    while (!done) ::Sleep(1);
    EXPECT_TRUE(sequenceMay);
    EXPECT_EQ(token_.Count(), 3u);
    EXPECT_TRUE(token_.StopRunner());
}

}  // namespace
