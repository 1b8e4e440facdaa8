// The main window's side of the token detection (token_detection.h), and the page and presence
// text each generation's state gives.
#include <windows.h>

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

void CNQLClientDlg::HidePageShown(bool newGenPages) {
    if (newGenPages)
        HidePage(m_nCurPage);
    else
        HidePage1(m_nCurPage);
    m_nCurPage = kPageNone;
}

void CNQLClientDlg::NoUsableToken() {
    // The wait for a token's restart after its upgrade is such a popup, and the token's going is
    // what it waits for: swept away, the client would never read the restarted token.
    if (!m_detection.m_bKeepPage) CloseProductPopups();
    m_bUpgradeBackup = false;
    m_bBackupReminderArmed = false;
}

void CNQLClientDlg::TokenNoticed() {
    // The lists of the password book are read again from the token on the next entry.
    if (m_pages.m_pBookPage) m_pages.m_pBookPage->SetReloadFlags();
    m_bBindReminderShown = false;
}

void CNQLClientDlg::TokenArrivedOrLeft() {
    m_bBackupReminderDone = false;
    m_bBackupReminderArmed = false;
}

void CNQLClientDlg::ShowNoticedToken() {
    if (g_bNewGenDevice) {
        UpdateConnectionText();
    } else {
        ShowDeviceState();
        UpdatePresenceUI();
    }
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
    m_pages.PlaceTabs(200, 4);
    m_pages.ShowTab(4, false);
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
        // None can be open before the window first shows; the sweep walks every window there is.
        if (m_bShownOnce) CloseProductPopups();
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
    const DeviceContext& device = DeviceContext::Instance();
    if (const TokenFlags state = device.Flags(); state.present) {
        SetPresenceText(kTextConnected);
        HidePage(m_nCurPage);
        NewGenFlags flags;
        flags.activated = state.activated;
        flags.hasUserKey = state.hasUserKey;
        flags.locked = state.locked;
        flags.pinSet = state.pinSet;
        flags.clockSet = state.clockSet;
        Page page = NewGenPage(flags, device.HasBindToken());
        if (page == kPageClockLost) SetPresenceText(L"设备时间丢失");
        // The locked page is the token-reset page of the account windows.
        if (page == kPageLocked) page = kPageResetDevice;
        if (page == kPageSetPin || page == kPageEnterPin) m_hosts.Ensure();
        if (m_hosts.m_pPwdDlg && page == kPageSetPin) m_hosts.m_pPwdDlg->SetPrompt(L"设置开机密码", true);
        if (m_hosts.m_pPwdDlg && page == kPageEnterPin) {
            m_hosts.m_pPwdDlg->SetPrompt(L"输入开机密码", false);
            // The token's return after its restart shows the page again: the reason stays.
            m_hosts.m_pPwdDlg->SetPromptReason(m_strPinReason);
        }
        if (page != kPageEnterPin) m_strPinReason.clear();
        m_nCurPage = page;
        ShowPage(page);
        return;
    }
    HideSidePanel();  // no usable token: nothing to fill with
    m_strPinReason.clear();
    HidePage(m_nCurPage);
    m_nCurPage = kPageNoToken;
    ShowPage(kPageNoToken);
    SetPresenceText(NoTokenText(g_nDeviceCount));
}
