// From status words and device notifications to pages and presence texts.
#include <gtest/gtest.h>

#include "device_state.h"

namespace {

TEST(DeviceState, FirstGenerationTakesTheFirstMatchingState) {
    // kAll sets the three status1 bits the home page needs; each case below clears one of them to
    // reach the page that reports it.
    constexpr uint32_t kAll = kStatus1Ready | kStatus1Activated | kStatus1ClockSet;
    struct Case {
        uint32_t status1, status2;
        Page page;
        const wchar_t* text;
    } cases[] = {
        {kAll, 0, kPageHome, L"Norqal已连接"},
        {kAll & ~kStatus1Ready, kStatus2Locked, kPageNotReady, L"设备未就绪"},
        {kStatus1Ready | kStatus1ClockSet, kStatus2Locked, kPageNotActivated, L"设备未激活"},
        {kStatus1Ready | kStatus1Activated, kStatus2Locked, kPageClockLost, L"设备时间丢失"},
        {kAll, kStatus2Locked, kPageLocked, L"设备已锁定"},
        {kAll, kStatus2PinSet | kStatus2PinEntered, kPageHome, L"Norqal已连接"},
    };
    // The cases fix the order of the checks: not ready, then not activated, then clock lost, and
    // the lock only once all three bits are set; the pin bits alone leave the home page.
    for (const Case& c : cases) {
        const FirstGenState state = FirstGenStateFor(c.status1, c.status2);
        // The two status words are printed in hex so a failing row can be found in the table.
        EXPECT_EQ(state.page, c.page) << std::hex << c.status1 << " " << c.status2;
        EXPECT_STREQ(state.text, c.text);
    }
}

TEST(DeviceState, SecondGenerationPages) {
    struct Case {
        uint32_t status1, status2;
        bool bindToken;
        Page page;
    } cases[] = {
        {kStatus1Activated, kStatus2Locked, true, kPageLocked},
        {0, 0, false, kPageActivation},
        {kStatus1Activated | kStatus1ClockSet, 0, false, kPageBindLogin},
        {kStatus1Activated | kStatus1ClockSet | kStatus1UserKey, 0, false,
         kPageBindLogin},  // no binding token
        {kStatus1Activated | kStatus1ClockSet | kStatus1UserKey, 0, true, kPageSetPin},
        {kStatus1Activated | kStatus1ClockSet | kStatus1UserKey, kStatus2PinSet, true, kPageEnterPin},
        // A lost clock comes after the lock, the activation and the binding, before the password.
        {kStatus1Activated | kStatus1UserKey, kStatus2PinSet, true, kPageClockLost},
        {kStatus1Activated | kStatus1UserKey, 0, true, kPageClockLost},
        {kStatus1Activated | kStatus1UserKey, 0, false, kPageBindLogin},
        {kStatus1Activated, kStatus2Locked, true, kPageLocked},
        {kStatus1ClockSet, 0, false, kPageActivation},
    };
    // The status words are first folded into flags by NewGenFlagsFrom, so the page depends on
    // those flags and the binding token alone; binding needs both the user key bit and a token,
    // and a set pin chooses the entry page over the setting page.
    for (const Case& c : cases)
        EXPECT_EQ(NewGenPage(NewGenFlagsFrom(c.status1, c.status2), c.bindToken), c.page)
            << std::hex << c.status1 << " " << c.status2 << " " << c.bindToken;
}

// Only a count of two or more gets the text about too many tokens.
TEST(DeviceState, NoTokenTextTellsNoneFromTooMany) {
    EXPECT_STREQ(NoTokenText(0), L"未检测到Norqal");
    EXPECT_STREQ(NoTokenText(1), L"未检测到Norqal");  // one found but it would not open
    EXPECT_STREQ(NoTokenText(2), L"连接Norqal数量超过一个");
}

// A CD-ROM interface counts when its path contains one of the listed product strings; an HID
// interface counts with the listed vendor and product path; a disk interface never counts, even
// with a matching product string.
TEST(DeviceState, OnlyTokenInterfacesOfTheTwoClassesCount) {
    const GUID cdrom = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
    const GUID hid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    const GUID disk = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
    EXPECT_TRUE(IsTokenInterface(cdrom, L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702#1"));
    EXPECT_TRUE(IsTokenInterface(cdrom, L"x&Prod_W7738&y"));
    EXPECT_TRUE(IsTokenInterface(cdrom, L"x&Prod_W7740"));
    EXPECT_TRUE(IsTokenInterface(hid, L"\\\\?\\HID#VID_3E1F&PID_8001#7"));
    EXPECT_FALSE(IsTokenInterface(cdrom, L"\\\\?\\USBSTOR#CdRom&Ven_Other&Prod_DVD#1"));
    EXPECT_FALSE(IsTokenInterface(cdrom, L"x&prod_w7740"));  // case-sensitive
    EXPECT_FALSE(IsTokenInterface(disk, L"x&Prod_W7740"));
    // A null path is refused, not read.
    EXPECT_FALSE(IsTokenInterface(hid, nullptr));
}

}  // namespace
