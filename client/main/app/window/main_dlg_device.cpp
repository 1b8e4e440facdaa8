// The main window's token connection: detection at start-up and on every device notification,
// and the page and presence text each generation's state gives.
#include <windows.h>

#include <dbt.h>

#include <cstring>
#include <memory>

#include "text/code_page.h"
#include "text/record_field.h"
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "PrefstoreAPI.h"
#include "float_wnd_mgr.h"  // side panel
#include "product_popups.h"
#include "token_use.h"

namespace {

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

}  // namespace

void CNQLClientDlg::DetectDevice() {
    EnsurePages();  // a token may come: its pages must be there before they are filled
    if (!m_bKeepPage && m_bNewGenStart) {
        if (m_bNewGenPages)
            HidePage(m_nCurPage);
        else
            HidePage1(m_nCurPage);
        m_nCurPage = kPageNone;
    }
    DeviceContext& token = DeviceContext::Instance();
    token.ClearInfo();
    ForgetNewestFirmware();
    if (token.Open({}).outcome != TokenOpenOutcome::Opened) {
        CloseProductPopups();
        m_bUpgradeBackup = false;
        m_bBackupReminderArmed = false;
        m_bDevicePresent = false;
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
    m_bNewGenPages = m_bDevicePresent = true;
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    if (dev_getDeviceStatus(g_hDevice, &status1, &status2, &status3) != TOKEN_STATUS_OK) {
        CloseDevice();
        return;
    }
    const NewGenFlags flags = NewGenFlagsFrom(status1, status2);
    m_bHasUserKey = flags.hasUserKey;
    if (m_bHasUserKey) m_bHasBindToken = LoadBindToken();
    m_bLocked = flags.locked;
    m_bActivated = flags.activated;
    m_bPinSet = flags.pinSet;
    m_bClockSet = flags.clockSet;
}

// The binding token stored for this serial number, as the hexadecimal text the binding kept.
bool CNQLClientDlg::LoadBindToken() {
    const std::string serial = DeviceContext::Instance().SerialAnsi();
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    char text[128] = {};
    if (!store || serial.empty() || !store->Get_BTokenInf(serial, text)) return false;
    const size_t n = strnlen(text, sizeof text);
    uint32_t length = sizeof m_bindToken;
    const bool loaded =
        n >= 80 && n <= 82 && local_hexString_bin(text, m_bindToken, &length) == TOKEN_STATUS_OK;
    ::SecureZeroMemory(text, sizeof text);
    return loaded;
}

void CNQLClientDlg::OpenDevice(BOOL reopen) {
    DeviceContext& token = DeviceContext::Instance();
    token.ClearInfo();
    ForgetNewestFirmware();
    if (reopen && token.Open({}).outcome != TokenOpenOutcome::Opened) return;
    ReadSerial();
    if (dev_getDeviceStatus(g_hDevice, nullptr, nullptr, nullptr) == TOKEN_STATUS_OK)
        token.SetFirmware(kOldestFirmware);
    token.ReadInfo();
}

LRESULT CNQLClientDlg::OnDeviceChangeMessage(WPARAM event, LPARAM data) {
    return OnDeviceChange(static_cast<UINT>(event), static_cast<DWORD_PTR>(data));
}

BOOL CNQLClientDlg::OnDeviceChange(UINT event, DWORD_PTR data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return TRUE;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return TRUE;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    if (!IsTokenInterface(device->dbcc_classguid, device->dbcc_name)) return TRUE;

    // The lists of the password book are read again from the token on the next entry.
    if (m_pBookPage) m_pBookPage->SetReloadFlags();
    m_bBindReminderShown = false;
    m_bBackupReminderDone = false;
    m_bHasBindToken = false;
    DetectDevice();
    if (!g_bNewGenDevice) OpenDevice(TRUE);
    if (g_deviceInfo.dwFlags & DEVICEINFO_INFO_VALID) QueueFirmwareList();
    if (g_bRefreshOnDeviceChange) {
        if (g_bNewGenDevice) {
            UpdateConnectionText();
        } else {
            ShowDeviceState();
            UpdatePresenceUI();
        }
    }
    return TRUE;
}

void __cdecl CNQLClientDlg::OnVirtualTokensChanged(void* self) {
    // The notification a real token's arrival or removal would give.
    DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#virtual");
    static_cast<CNQLClientDlg*>(self)->OnDeviceChange(DBT_DEVICEARRIVAL,
                                                      reinterpret_cast<DWORD_PTR>(&notice));
}

void CNQLClientDlg::ShowDeviceState() {
    if (g_hDevice == NQLCOMM_NO_DEVICE) return;
    if (CompareARMVersionW(g_deviceInfo.szFirmware, kOldestFirmware) < 0) {
        EnableTabs(false);
        HidePage1(m_nCurPage);
        m_nCurPage = kPageFirmwareTooOld;
        ShowPage1(0, 0, kPageFirmwareTooOld);
        SetPresenceText(kTextFirmwareTooOld);
        return;
    }
    PlaceTabs(200, 4);
    m_tabs[4].ShowWindow(SW_HIDE);
    Invalidate(TRUE);
    uint32_t status1 = 0, status2 = 0;
    if (dev_getDeviceStatus(g_hDevice, &status1, &status2, nullptr) != TOKEN_STATUS_OK) return;
    EnableTabs(false);
    const FirstGenState state = FirstGenStateFor(status1, status2);
    if (state.page == kPageHome) {
        OnTabHome();
        EnableTabs(true);
    } else {
        HidePage1(m_nCurPage);
        m_nCurPage = state.page;
        ShowPage1(0, 0, state.page);
    }
    SetPresenceText(state.text);
}

void CNQLClientDlg::UpdatePresenceUI() {
    if (g_hDevice == NQLCOMM_NO_DEVICE) {
        if (m_nCurPage != kPageNoToken) {
            HidePage1(m_nCurPage);
            m_nCurPage = kPageNoToken;
            ShowPage1(0, 0, kPageNoToken);
        }
        EnableTabs(false);
        SetPresenceText(NoTokenText(g_nDeviceCount));
        CloseProductPopups();
        return;
    }
    if (m_nCurPage == kPageNoToken) {
        EnableTabs(true);
        HidePage1(kPageNoToken);
        m_nCurPage = kPageHome;
        ShowPage1(0, 0, kPageHome);
    }
    // A state page keeps the text ShowDeviceState gave it, rather than claiming all is well.
    if (!IsStatePage(m_nCurPage)) SetPresenceText(kTextConnected);
}

void CNQLClientDlg::UpdateConnectionText() {
    if (!g_bNewGenDevice) return;
    if (m_bDevicePresent) {
        SetPresenceText(kTextConnected);
        HidePage(m_nCurPage);
        NewGenFlags flags;
        flags.activated = m_bActivated;
        flags.hasUserKey = m_bHasUserKey;
        flags.locked = m_bLocked;
        flags.pinSet = m_bPinSet;
        flags.clockSet = m_bClockSet;
        Page page = NewGenPage(flags, m_bHasBindToken);
        if (page == kPageClockLost) SetPresenceText(L"设备时间丢失");
        // The locked page is the token-reset page of the account windows.
        if (page == kPageLocked) page = kPageResetDevice;
        if (page == kPageSetPin || page == kPageEnterPin) m_hosts.Ensure();
        if (m_hosts.m_pPwdDlg && page == kPageSetPin) m_hosts.m_pPwdDlg->SetPrompt(L"设置开机密码", true);
        if (m_hosts.m_pPwdDlg && page == kPageEnterPin) m_hosts.m_pPwdDlg->SetPrompt(L"输入开机密码", false);
        m_nCurPage = page;
        ShowPage(page);
        return;
    }
    HideSidePanel();  // no usable token: nothing to fill with
    HidePage(m_nCurPage);
    m_nCurPage = kPageNoToken;
    ShowPage(kPageNoToken);
    SetPresenceText(NoTokenText(g_nDeviceCount));
}
