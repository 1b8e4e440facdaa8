/*
 * Turns a token's two status words into the page and text the windows show, and recognizes token
 * device interfaces. For a second-generation token, NewGenFlagsFrom unpacks the bits and
 * NewGenPage picks a page by fixed priority, taking the binding token into account. For a
 * first-generation token, FirstGenStateFor walks a rule table in order, and the first rule that
 * matches gives both page and text. IsTokenInterface filters device-change notices by interface
 * class and product marker; CdromInterfaceNotice builds such a notice for a name.
 */
#include "device_state.h"

#include <cwchar>

namespace {

constexpr GUID kCdromClass = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// Substrings searched for in the interface name; any one match is enough.
const wchar_t* const kProductMarkers[] = {L"Prod_W7702", L"Prod_W7738", L"Prod_W7740", L"VID_3E1F&PID_8001"};

// Each rule uses one of its two masks; a zero mask turns that test off.
struct StateRule {
    uint32_t status1Clear;  // the rule applies when these status-1 bits are clear ...
    uint32_t status2Set;    // ... or these status-2 bits are set
    Page page;
    const wchar_t* text;
};

// Table order is priority. For example, a status 1 with neither the ready nor the activated bit
// set matches the first rule, giving the not-ready page.
const StateRule kFirstGenRules[] = {
    {kStatus1Ready, 0, kPageNotReady, L"设备未就绪"},
    {kStatus1Activated, 0, kPageNotActivated, L"设备未激活"},
    {kStatus1ClockSet, 0, kPageClockLost, L"设备时间丢失"},
    {0, kStatus2Locked, kPageLocked, L"设备已锁定"},
};

}  // namespace

NewGenFlags NewGenFlagsFrom(uint32_t status1, uint32_t status2) {
    return {(status1 & kStatus1Activated) != 0, (status1 & kStatus1UserKey) != 0,
            (status2 & kStatus2Locked) != 0, (status2 & kStatus2PinSet) != 0,
            (status1 & kStatus1ClockSet) != 0};
}

Page NewGenPage(const NewGenFlags& flags, bool hasBindToken) {
    // A lock wins over everything, even an unactivated token. Example: activated, user key
    // present, binding token usable, clock set, no PIN set: this falls through to kPageSetPin.
    if (flags.locked) return kPageLocked;
    if (!flags.activated) return kPageActivation;
    // A missing user key and a missing usable binding token both lead to the bind-and-login page.
    if (!flags.hasUserKey || !hasBindToken) return kPageBindLogin;
    // A bound token that lost its clock gets its reset first (the service resets the clock of a
    // bound token only); the power-on password follows.
    if (!flags.clockSet) return kPageClockLost;
    return flags.pinSet ? kPageEnterPin : kPageSetPin;
}

FirstGenState FirstGenStateFor(uint32_t status1, uint32_t status2) {
    for (const StateRule& rule : kFirstGenRules) {
        // The status-1 test applies only when its mask is non-zero, and likewise for status 2.
        if ((rule.status1Clear && !(status1 & rule.status1Clear)) ||
            (rule.status2Set && (status2 & rule.status2Set)))
            return {rule.page, rule.text};
    }
    // No rule matched, so the token is ready to use.
    return {kPageHome, kTextConnected};
}

bool IsStatePage(int page) {
    return page == kPageNotActivated || page == kPageLocked || page == kPageClockLost ||
           page == kPageFirmwareTooOld || page == kPageNotReady;
}

const wchar_t* NoTokenText(uint32_t deviceCount) {
    // Above 1 gives the too-many text; 0 or 1 (one token whose open failed) gives the no-token
    // text.
    return deviceCount > 1 ? kTextTooMany : kTextNoToken;
}

bool IsTokenInterface(const GUID& interfaceClass, const wchar_t* name) {
    // A null name, or a class other than the two above, is rejected before any search.
    if (!name || (!IsEqualGUID(interfaceClass, kCdromClass) && !IsEqualGUID(interfaceClass, kHidClass)))
        return false;
    for (const wchar_t* marker : kProductMarkers)
        if (std::wcsstr(name, marker)) return true;
    return false;
}

DeviceInterfaceNotice CdromInterfaceNotice(const wchar_t* name) {
    DeviceInterfaceNotice notice{};
    notice.header.dbcc_size = sizeof notice;
    notice.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    notice.header.dbcc_classguid = kCdromClass;
    // lstrcpynW copies at most 95 characters and always writes a terminator.
    lstrcpynW(notice.header.dbcc_name, name, 96);
    return notice;
}
