#include "token_detection.h"

#include <windows.h>

#include <dbt.h>

#include <memory>

#include "client_globals.h"
#include "device_state.h"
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

void ForgetNewestFirmware() {
    g_bNewestFirmwareValid = false;
    std::fill(std::begin(g_newestFirmware), std::end(g_newestFirmware), L'\0');
}

// Which token is open, if any: a notice that finds the token of the one before it still open
// saw no arrival or removal of its own.
struct OpenToken {
    bool open;
    std::wstring serial;

    static OpenToken Now(const DeviceContext& token) {
        return {token.HasToken(), token.HasToken() ? token.Serial() : std::wstring()};
    }
    bool operator==(const OpenToken&) const = default;
};

}  // namespace

BEGIN_MESSAGE_MAP(TokenDetection, CCmdTarget)
ON_MESSAGE(WM_DEVICECHANGE, &TokenDetection::OnDeviceChangeMessage)
END_MESSAGE_MAP()

TokenDetection::TokenDetection(TokenDetectionHost& host, CWnd& window, DeviceContext& device,
                               DetectedPages& pages)
    : host_(host), window_(window), pages_(pages), device_(device) {
    device_.SetHandle(NQLCOMM_NO_DEVICE);
    // Nothing is known of a token before the first detection: no flags, no binding token (the
    // bytes an open is given are zero until one is loaded or received).
    device_.SetFlags(TokenFlags{});
    const unsigned char none[BindToken::kLength] = {};
    device_.StoreBindToken(none);
    device_.DropBindToken();
}

TokenDetection::~TokenDetection() = default;

void TokenDetection::DetectDevice() {
    pages_.EnsurePages();  // a token may come: its pages must be there before they are filled
    if (!m_bKeepPage && m_bNewGenStart) pages_.HideCurrent(m_bNewGenPages);
    device_.ClearInfo();
    ForgetNewestFirmware();
    TokenOpen detect;
    detect.readRecord = true;  // the record is the new handle's, whatever opens meanwhile
    if (device_.Open(detect).outcome != TokenOpenOutcome::Opened) {
        host_.NoUsableToken();
        device_.SetPresent(false);
        return;
    }
    if (device_.Info().szModel[0] != L'Q') {
        device_.SetNewGeneration(false);
        m_bNewGenPages = false;
        return;
    }
    device_.SetNewGeneration(true);
    m_bNewGenPages = true;
    device_.SetPresent(true);
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    if (dev_getDeviceStatus(device_.Handle(), &status1, &status2, &status3) != TOKEN_STATUS_OK) {
        CloseDevice();
        return;
    }
    const NewGenFlags read = NewGenFlagsFrom(status1, status2);
    if (read.hasUserKey) device_.LoadBindToken();
    TokenFlags flags = device_.Flags();
    flags.hasUserKey = read.hasUserKey;
    flags.locked = read.locked;
    flags.activated = read.activated;
    flags.pinSet = read.pinSet;
    flags.clockSet = read.clockSet;
    device_.SetFlags(flags);
}

void TokenDetection::OpenDevice(BOOL reopen) {
    device_.ClearInfo();
    ForgetNewestFirmware();
    if (reopen && device_.Open({}).outcome != TokenOpenOutcome::Opened) return;
    device_.ReadSerial();
    if (dev_getDeviceStatus(device_.Handle(), nullptr, nullptr, nullptr) == TOKEN_STATUS_OK)
        device_.SetFirmware(kOldestFirmware);
    device_.ReadInfo();
}

void TokenDetection::ReadInfo() {
    if (device_.HasToken()) device_.ReadInfo();
}

void TokenDetection::ReadPinSet() {
    uint32_t status1 = 0, status2 = 0;
    if (device_.HasToken() &&
        dev_getDeviceStatus(device_.Handle(), &status1, &status2, nullptr) == TOKEN_STATUS_OK)
        device_.SetPinSet(NewGenFlagsFrom(status1, status2).pinSet);
}

void TokenDetection::CloseDevice() {
    device_.Close();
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
    device_.DropBindToken();
    const OpenToken before = OpenToken::Now(device_);
    DetectDevice();
    if (!device_.NewGeneration()) OpenDevice(TRUE);
    // One arrival may come with more than one notice (a token back before its removal was
    // handled, or announced by more than one interface): only a change of the token open counts.
    if (!(OpenToken::Now(device_) == before)) host_.TokenArrivedOrLeft();
    if (device_.Info().dwFlags & DEVICEINFO_INFO_VALID) host_.QueueFirmwareList();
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
    const HWND window = window_.m_hWnd;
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
