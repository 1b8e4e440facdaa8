// How the token's status words become the page and the presence text of the main window, and
// which device notifications concern a token. Pure rules, no window and no token.
#pragma once

#include <windows.h>

#include <dbt.h>

#include <cstdint>

#include "protocol/book_protocol.h"

// Page numbers of the main window.
enum Page : int {
    kPageNone = -1,
    kPageNoToken = 0,
    kPageHome = 1,
    kPageBackup = 2,
    kPageData = 3,
    kPageFirmware = 5,
    kPageNotActivated = 7,
    kPageLocked = 8,
    kPageClockLost = 10,
    kPageFirmwareTooOld = 11,
    kPageNotReady = 12,
    kPageQuickLogin = 13,
    kPageActivation = 14,
    kPageBindLogin = 15,
    kPageBindStep2 = 16,
    kPageSetPin = 17,
    kPageEnterPin = 18,
    kPageResetDevice = 20,
    kPageFeedback = 21,
};

// The status bits are the token protocol's.
using nqx::proto::kStatus1Activated;
using nqx::proto::kStatus1ClockSet;
using nqx::proto::kStatus1Ready;
using nqx::proto::kStatus1UserKey;
using nqx::proto::kStatus2Locked;
using nqx::proto::kStatus2PinEntered;
using nqx::proto::kStatus2PinSet;

inline constexpr wchar_t kTextConnected[] = L"Norqal已连接";
inline constexpr wchar_t kTextNoToken[] = L"未检测到Norqal";
inline constexpr wchar_t kTextTooMany[] = L"连接Norqal数量超过一个";
inline constexpr wchar_t kTextNotConnected[] = L"未连接Norqal";
inline constexpr wchar_t kTextFirmwareTooOld[] = L"设备版本过低";
// The oldest firmware of the first generation the client works with.
inline constexpr wchar_t kOldestFirmware[] = L"0.99.027";

// The second generation's flags read from the status words.
struct NewGenFlags {
    bool activated = false;
    bool hasUserKey = false;
    bool locked = false;
    bool pinSet = false;
    bool clockSet = true;
};
NewGenFlags NewGenFlagsFrom(uint32_t status1, uint32_t status2);

// The page a present second-generation token is shown with.
Page NewGenPage(const NewGenFlags& flags, bool hasBindToken);

// The first generation's state page and presence text; kPageHome (and "Norqal已连接") when the
// token is ready, activated, has its clock and is not locked.
struct FirstGenState {
    Page page;
    const wchar_t* text;
};
FirstGenState FirstGenStateFor(uint32_t status1, uint32_t status2);

// Whether the page is one of the full-page token states (7, 8, 10, 11, 12).
bool IsStatePage(int page);

// The presence text when no token is usable.
const wchar_t* NoTokenText(uint32_t deviceCount);

// Whether a device-interface notification concerns a token: the CD-ROM or HID interface class
// and one of the token's product markers in the interface name.
bool IsTokenInterface(const GUID& interfaceClass, const wchar_t* name);

// A device-interface notification record of the CD-ROM class with the given interface name, as
// the system sends with WM_DEVICECHANGE (the virtual-token watch gives the same).
struct DeviceInterfaceNotice {
    DEV_BROADCAST_DEVICEINTERFACE_W header;
    wchar_t rest[96];
};
DeviceInterfaceNotice CdromInterfaceNotice(const wchar_t* name);
