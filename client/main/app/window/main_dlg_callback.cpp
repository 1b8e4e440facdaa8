// The main window's RegCallBack: pages, text conversions and the backup key; and the window's side
// of the device and account operations (device_operations.h, account_operations.h), which forward
// the rest of RegCallBack.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>

#include "client_globals.h"
#include "main_dlg.h"
#include "product_popups.h"
#include "text/code_page.h"

void CNQLClientDlg::SwitchPage(int page) {
    HidePage(m_nCurPage);
    m_nCurPage = page;
    ShowPage(page);
}

void CNQLClientDlg::ShowQuickLoginPage() {
    SwitchPage(kPageQuickLogin);
}

void CNQLClientDlg::ShowBindLoginPage(std::wstring tips) {
    SwitchPage(kPageBindLogin);
    m_hosts.Ensure();
    if (m_hosts.m_pBindDlg) m_hosts.m_pBindDlg->SetAccountTips(tips);
}

void CNQLClientDlg::ShowFeedbackPage() {
    SwitchPage(kPageFeedback);
}

void CNQLClientDlg::ShowResetDevicePage() {
    m_hosts.Ensure();
    if (m_hosts.m_pResetDeviceDlg) m_hosts.m_pResetDeviceDlg->Reset();
    SwitchPage(kPageResetDevice);
}

void CNQLClientDlg::ShowSetPinPage() {
    if (!DeviceContext::Instance().Flags().present) {
        UpdateConnectionText();
        return;
    }
    // A factory reset may take the user key with the data: such a token is bound again first
    // rather than shown as bound on a password page it cannot leave for its data.
    uint32_t status1 = 0, status2 = 0;
    if (dev_getDeviceStatus(g_hDevice, &status1, &status2, nullptr) == TOKEN_STATUS_OK &&
        !NewGenFlagsFrom(status1, status2).hasUserKey) {
        DetectDevice();
        UpdateConnectionText();
        return;
    }
    m_hosts.Ensure();
    if (m_hosts.m_pPwdDlg) m_hosts.m_pPwdDlg->SetPrompt(L"设置开机密码", true);
    SwitchPage(kPageSetPin);
}

void CNQLClientDlg::ShowEnterPinPage() {
    m_strPinReason.clear();
    m_hosts.Ensure();
    if (m_hosts.m_pPwdDlg) m_hosts.m_pPwdDlg->SetPrompt(L"输入开机密码", false);
    SwitchPage(kPageEnterPin);
}

void CNQLClientDlg::AskPowerOnPin(const std::wstring& reason) {
    ShowEnterPinPage();
    m_strPinReason = reason;
    if (m_hosts.m_pPwdDlg) m_hosts.m_pPwdDlg->SetPromptReason(reason);
}

bool CNQLClientDlg::IsAsciiString(std::wstring text) {
    for (wchar_t c : text)
        if (static_cast<unsigned>(c) > 127) return false;
    return true;
}

std::string CNQLClientDlg::WideToAnsi(std::wstring text) {
    return nqx::text::WideToAnsi(text);
}

std::wstring CNQLClientDlg::AnsiToWide(std::string text) {
    return nqx::text::AnsiToWide(text);
}

TOKEN_STATUS CNQLClientDlg::ShowBackupKey() {
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
    return dev_backupKey(g_hDevice, 0, 0);
}

// ---- The device operations' side of the window ---------------------------------------------------

void CNQLClientDlg::ShowHomePage() {
    HidePage(m_nCurPage);
    m_nCurPage = kPageHome;
    ShowPage(kPageHome);
}

void CNQLClientDlg::TokenActivated() {
    DeviceContext& device = DeviceContext::Instance();
    TokenFlags flags = device.Flags();
    flags.activated = true;
    device.SetFlags(flags);
    DetectDevice();
    UpdateConnectionText();
}

void CNQLClientDlg::RefreshTokenState() {
    if (g_bNewGenDevice) {
        DetectDevice();
        UpdateConnectionText();
    } else {
        ShowDeviceState();
    }
}

void CNQLClientDlg::TokenUnlocked() {
    OpenDevice(FALSE);
    if (g_deviceInfo.dwFlags & DEVICEINFO_INFO_VALID) {
        QueueFirmwareList();
        if (CompareARMVersionW(g_deviceInfo.szFirmware, kOldestFirmware) >= 0)
            ShowDeviceState();
        else
            SetVersionText(g_deviceInfo.szFirmware, false);  // the state page stays; it names the firmware
    }
}

// ---- The account operations' side of the window ---------------------------------------------------

void CNQLClientDlg::ShowBindStep2(const std::wstring& account) {
    HidePage(m_nCurPage);
    m_hosts.Ensure();
    if (m_hosts.m_pBindStep2Dlg) m_hosts.m_pBindStep2Dlg->SetAccount(account);
    m_nCurPage = kPageBindStep2;
    ShowPage(kPageBindStep2);
}
