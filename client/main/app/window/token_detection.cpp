#include "token_detection.h"

#include <windows.h>

#include <dbt.h>

#include <cstring>
#include <memory>

#include "client_globals.h"
#include "device_state.h"
#include "PrefstoreAPI.h"
#include "text/code_page.h"
#include "text/record_field.h"
#include "virtual_token_watch.h"

namespace {

constexpr GUID kCdromInterface = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kHidInterface = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

HDEVNOTIFY RegisterFor(HWND window, const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void ReadSerial() {
    char serial[17] = {};
    if (dev_getDeviceID(g_hDevice, serial, 17) != TOKEN_STATUS_OK) return;
    wchar_t wide[17] = {};
    nqx::text::CodePageToWideField(wide, nqx::text::FieldText(serial));
    DeviceContext::Instance().SetSerial(wide);
}

void ForgetNewestFirmware() {
    g_bNewestFirmwareValid = false;
    std::fill(std::begin(g_newestFirmware), std::end(g_newestFirmware), L'\0');
}

// Which token is open, if any: a notice that finds the token of the one before it still open
// saw no arrival or removal of its own.
struct OpenToken {
    bool open;
    std::wstring serial;

    static OpenToken Now() {
        const DeviceContext& token = DeviceContext::Instance();
        return {token.HasToken(), token.HasToken() ? token.Serial() : std::wstring()};
    }
    bool operator==(const OpenToken&) const = default;
};

}  // namespace

BEGIN_MESSAGE_MAP(TokenDetection, CCmdTarget)
ON_MESSAGE(WM_DEVICECHANGE, &TokenDetection::OnDeviceChangeMessage)
END_MESSAGE_MAP()

TokenDetection::TokenDetection(TokenDetectionHost& host) : host_(host) {}

TokenDetection::~TokenDetection() = default;

void TokenDetection::DetectDevice() {
    host_.EnsurePages();  // a token may come: its pages must be there before they are filled
    if (!m_bKeepPage && m_bNewGenStart) host_.HidePageShown(m_bNewGenPages);
    DeviceContext& token = DeviceContext::Instance();
    token.ClearInfo();
    ForgetNewestFirmware();
    if (token.Open({}).outcome != TokenOpenOutcome::Opened) {
        host_.NoUsableToken();
        token.SetPresent(false);
        return;
    }
    ReadSerial();
    token.ReadInfo();
    if (g_deviceInfo.szModel[0] != L'Q') {
        token.SetNewGeneration(false);
        m_bNewGenPages = false;
        return;
    }
    token.SetNewGeneration(true);
    m_bNewGenPages = true;
    token.SetPresent(true);
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    if (dev_getDeviceStatus(g_hDevice, &status1, &status2, &status3) != TOKEN_STATUS_OK) {
        CloseDevice();
        return;
    }
    const NewGenFlags flags = NewGenFlagsFrom(status1, status2);
    token.SetFlags({true, flags.activated, flags.hasUserKey, flags.pinSet, flags.locked, flags.clockSet});
    if (flags.hasUserKey) token.LoadBindToken();
}

void TokenDetection::OpenDevice(BOOL reopen) {
    DeviceContext& token = DeviceContext::Instance();
    token.ClearInfo();
    ForgetNewestFirmware();
    if (reopen && token.Open({}).outcome != TokenOpenOutcome::Opened) return;
    ReadSerial();
    if (dev_getDeviceStatus(g_hDevice, nullptr, nullptr, nullptr) == TOKEN_STATUS_OK)
        token.SetFirmware(kOldestFirmware);
    token.ReadInfo();
}

void TokenDetection::CloseDevice() {
    DeviceContext::Instance().Close();
}

LRESULT TokenDetection::OnDeviceChangeMessage(WPARAM event, LPARAM data) {
    return OnDeviceChange(static_cast<UINT>(event), static_cast<DWORD_PTR>(data));
}

BOOL TokenDetection::OnDeviceChange(UINT event, DWORD_PTR data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return TRUE;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return TRUE;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    if (!IsTokenInterface(device->dbcc_classguid, device->dbcc_name)) return TRUE;

    host_.TokenNoticed();
    DeviceContext::Instance().DropBindToken();
    const OpenToken before = OpenToken::Now();
    DetectDevice();
    if (!g_bNewGenDevice) OpenDevice(TRUE);
    // One arrival may come with more than one notice (a token back before its removal was
    // handled, or announced by more than one interface): only a change of the token open counts.
    if (!(OpenToken::Now() == before)) host_.TokenArrivedOrLeft();
    if (g_deviceInfo.dwFlags & DEVICEINFO_INFO_VALID) host_.QueueFirmwareList();
    if (g_bRefreshOnDeviceChange) host_.ShowNoticedToken();
    return TRUE;
}

void __cdecl TokenDetection::OnVirtualTokensChanged(void* self) {
    // The notification a real token's arrival or removal would give.
    DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#virtual");
    static_cast<TokenDetection*>(self)->OnDeviceChange(DBT_DEVICEARRIVAL,
                                                       reinterpret_cast<DWORD_PTR>(&notice));
}

void TokenDetection::StartNotices(ThreadHandler& windowThread) {
    const HWND window = host_.DetectionWindow().m_hWnd;
    m_notifyCdrom.reset(RegisterFor(window, kCdromInterface));
    m_notifyHid.reset(RegisterFor(window, kHidInterface));
    if (VirtualTokenWatch::Wanted()) {
        m_watch =
            std::make_unique<VirtualTokenWatch>(windowThread, &TokenDetection::OnVirtualTokensChanged, this);
        m_watch->Start();
    }
}

void TokenDetection::EndWatch() {
    m_watch.reset();
}

void TokenDetection::EndNotices() {
    m_notifyCdrom.reset();
    m_notifyHid.reset();
}

void TokenDetection::UnregisterNotice(HDEVNOTIFY notice) {
    ::UnregisterDeviceNotification(notice);
}
