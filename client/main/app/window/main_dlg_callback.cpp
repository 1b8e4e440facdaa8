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
#include "secret_wipe.h"
#include "text/code_page.h"

void CNQLClientDlg::SwitchPage(int page) {
    m_pages.SwitchTo(page);
}

void CNQLClientDlg::ShowQuickLoginPage() {
    SwitchPage(kPageQuickLogin);
}

void CNQLClientDlg::ShowBindLoginPage(std::wstring tips) {
    SwitchPage(kPageBindLogin);
    m_hosts.Ensure();
    if (m_hosts.BindHost()) m_hosts.BindHost()->SetAccountTips(tips);
}

void CNQLClientDlg::ShowFeedbackPage() {
    SwitchPage(kPageFeedback);
}

void CNQLClientDlg::ShowResetDevicePage() {
    m_hosts.Ensure();
    if (m_hosts.ResetDeviceHost()) m_hosts.ResetDeviceHost()->Reset();
    SwitchPage(kPageResetDevice);
}

void CNQLClientDlg::ShowSetPinPage() {
    // Asked after a factory reset the token confirmed and after the binding that follows it: the
    // book last read from the token may be gone from it.
    m_presence.ReadBookAgain();
    if (!m_device.Flags().present) {
        m_presence.UpdateConnectionText();
        return;
    }
    // A factory reset may take the user key with the data: such a token is bound again first
    // rather than shown as bound on a password page it cannot leave for its data.
    uint32_t status1 = 0, status2 = 0;
    if (dev_getDeviceStatus(m_device.Handle(), &status1, &status2, nullptr) == TOKEN_STATUS_OK &&
        !NewGenFlagsFrom(status1, status2).hasUserKey) {
        m_detection.DetectDevice();
        m_presence.UpdateConnectionText();
        return;
    }
    m_hosts.PromptForPin(true);
    SwitchPage(kPageSetPin);
}

void CNQLClientDlg::ShowEnterPinPage() {
    m_hosts.ForgetPinReason();
    m_hosts.PromptForPin(false);
    SwitchPage(kPageEnterPin);
}

void CNQLClientDlg::AskPowerOnPin(const std::wstring& reason) {
    ShowEnterPinPage();
    m_hosts.AskPinAgainBecause(reason);
}

bool CNQLClientDlg::IsAsciiString(std::wstring text) {
    // The windows check passwords here: the copy they hand over is wiped.
    bool ascii = true;
    for (wchar_t c : text) ascii = ascii && static_cast<unsigned>(c) <= 127;
    secret::Wipe(text);
    return ascii;
}

// The windows convert passwords here: no copy is made on the way, and the result goes straight into
// the caller's string, which the caller wipes.
std::string CNQLClientDlg::WideToAnsi(const std::wstring& text) {
    return nqx::text::WideToAnsi(text);
}

std::wstring CNQLClientDlg::AnsiToWide(const std::string& text) {
    return nqx::text::AnsiToWide(text);
}

TOKEN_STATUS CNQLClientDlg::ShowBackupKey() {
    EndKeyWait();
    return dev_backupKey(m_device.Handle(), 0, 0);
}

// ---- The device operations' side of the window ---------------------------------------------------

void CNQLClientDlg::TokenActivated() {
    TokenFlags flags = m_device.Flags();
    flags.activated = true;
    m_device.SetFlags(flags);
    m_detection.DetectDevice();
    m_presence.UpdateConnectionText();
}

void CNQLClientDlg::RefreshTokenState() {
    if (m_device.NewGeneration()) {
        m_detection.DetectDevice();
        m_presence.UpdateConnectionText();
    } else {
        ShowDeviceState();
    }
}

void CNQLClientDlg::TokenUnlocked() {
    m_detection.OpenDevice(FALSE);
    if (const tagDEVICEINFO info = m_device.Info(); info.dwFlags & DEVICEINFO_INFO_VALID) {
        QueueFirmwareList();
        if (CompareARMVersionW(info.szFirmware, kOldestFirmware) >= 0)
            ShowDeviceState();
        else  // the state page stays; it names the firmware
            m_cloudTimers.SetVersionText(info.szFirmware, false);
    }
}

// ---- The account operations' side of the window ---------------------------------------------------

void CNQLClientDlg::ShowBindStep2(const std::wstring& account) {
    m_hosts.Ensure();
    if (m_hosts.BindStep2Host()) m_hosts.BindStep2Host()->SetAccount(account);
    m_pages.SwitchTo(kPageBindStep2);
}
