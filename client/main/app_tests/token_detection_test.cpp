// The main window's token detection on its own, against virtual tokens: which device notices
// count as a token's arrival or removal, and what a notice of another device does.
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_globals.h"
#include "device_state.h"
#include "token_detection.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

class RecordingDetectionHost : public TokenDetectionHost, public DetectedPages {
public:
    void EnsurePages() override {}
    void HideCurrent(bool) override {}
    void NoUsableToken() override { ++noToken; }
    void TokenNoticed() override { ++noticed; }
    void TokenArrivedOrLeft() override { ++changes; }
    void QueueFirmwareList() override {}
    void ShowNoticedToken() override { ++shown; }

    CWnd window;
    int noToken = 0, noticed = 0, changes = 0, shown = 0;
};

constexpr wchar_t kTokenInterface[] = L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702#1";
constexpr wchar_t kOtherInterface[] = L"\\\\?\\USBSTOR#CdRom&Ven_Other&Prod_DVD#1";

void Notify(TokenDetection& detection, UINT event, const wchar_t* name = kTokenInterface) {
    DeviceInterfaceNotice notice = CdromInterfaceNotice(name);
    LRESULT result = 0;
    EXPECT_TRUE(static_cast<CCmdTarget&>(detection).OnWndMsg(WM_DEVICECHANGE, event,
                                                             reinterpret_cast<LPARAM>(&notice), &result));
    EXPECT_EQ(result, TRUE);
}

// What happens to the token and which notices the window gets, in their order.
enum class Step { Unplug, Plug, Swap, Removed, Arrived };

// A token is asked about once per arrival: only a notice that finds another token open than the
// one before it (none, or another serial) counts, however many notices one arrival brings.
TEST(TokenDetection, OnlyANoticeThatChangesTheOpenTokenCountsAsArrivalOrRemoval) {
    struct Case {
        const char* what;
        std::u16string model;
        std::vector<Step> steps;
        int changes;
    } cases[] = {
        {"removal and arrival each handled in time",
         kFirstGen,
         {Step::Unplug, Step::Removed, Step::Plug, Step::Arrived},
         2},
        {"the same, second generation",
         kSecondGen,
         {Step::Unplug, Step::Removed, Step::Plug, Step::Arrived},
         2},
        {"back before its removal was handled",
         kFirstGen,
         {Step::Unplug, Step::Plug, Step::Removed, Step::Arrived},
         0},
        {"one arrival announced twice",
         kFirstGen,
         {Step::Unplug, Step::Removed, Step::Plug, Step::Arrived, Step::Arrived},
         2},
        {"one removal announced twice", kSecondGen, {Step::Unplug, Step::Removed, Step::Removed}, 1},
        {"swapped for another before the removal was handled",
         kFirstGen,
         {Step::Swap, Step::Removed, Step::Arrived},
         1},
    };
    g_bRefreshOnDeviceChange = 1;  // as the main window sets it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        auto& token = tokens.Add(c.model, {.activated = true});
        RecordingDetectionHost host;
        TokenDetection detection(host, host.window, DeviceContext::Instance(), host);
        detection.DetectDevice();
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
        int notices = 0;
        for (Step step : c.steps) {
            if (step == Step::Unplug || step == Step::Swap) token.token->Unplug();
            if (step == Step::Plug) token.token->Plug();
            if (step == Step::Swap) tokens.Add(c.model, {.activated = true});
            if (step == Step::Removed || step == Step::Arrived) {
                Notify(detection, step == Step::Removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL);
                ++notices;
            }
        }
        EXPECT_EQ(host.changes, c.changes);
        EXPECT_EQ(host.noticed, notices);
        EXPECT_EQ(host.shown, notices);
        detection.CloseDevice();
    }
}

// Another device's notice, or an event other than arrival and removal, neither detects nor
// changes anything.
TEST(TokenDetection, NoticesOfOtherDevicesAndEventsChangeNothing) {
    VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(kFirstGen, {.activated = true});
    g_bRefreshOnDeviceChange = 1;
    RecordingDetectionHost host;
    TokenDetection detection(host, host.window, DeviceContext::Instance(), host);
    detection.DetectDevice();
    void* const opened = g_hDevice;
    ASSERT_NE(opened, NQLCOMM_NO_DEVICE);
    Notify(detection, DBT_DEVICEARRIVAL, kOtherInterface);
    Notify(detection, DBT_DEVICEREMOVECOMPLETE, kOtherInterface);
    Notify(detection, DBT_DEVICEQUERYREMOVE);
    EXPECT_EQ(host.noticed, 0);
    EXPECT_EQ(host.changes, 0);
    EXPECT_EQ(host.shown, 0);
    EXPECT_EQ(g_hDevice, opened);
    detection.CloseDevice();
}

}  // namespace
