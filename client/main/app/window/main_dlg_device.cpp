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

void CNQLClientDlg::NoUsableToken() {
    // The wait for a token's restart after its upgrade is such a popup, and the token's going is
    // what it waits for: swept away, the client would never read the restarted token.
    if (!m_detection.KeepsPage()) CloseProductPopups();
    m_bUpgradeBackup = false;
    m_reminders.Disarm();
}

void CNQLClientDlg::TokenNoticed() {
    // The lists of the password book are read again from the token on the next entry.
    if (m_pages.MadeBookPage()) m_pages.MadeBookPage()->SetReloadFlags();
}

void CNQLClientDlg::TokenArrivedOrLeft() {
    m_reminders.TokenArrivedOrLeft();
}

void CNQLClientDlg::ShowNoticedToken() {
    if (m_device.NewGeneration()) {
        UpdateConnectionText();
    } else {
        ShowDeviceState();
        UpdatePresenceUI();
    }
}

void CNQLClientDlg::ShowDeviceState() {
    if (!m_device.HasToken()) return;
    if (CompareARMVersionW(m_device.Info().szFirmware, kOldestFirmware) < 0) {
        EnableTabs(false);
        m_pages.SwitchTo1(kPageFirmwareTooOld);
        SetPresenceText(kTextFirmwareTooOld);
        return;
    }
    m_pages.PlaceTabs(200, 4);
    m_pages.ShowTab(4, false);
    Invalidate(TRUE);
    uint32_t status1 = 0, status2 = 0;
    if (dev_getDeviceStatus(m_device.Handle(), &status1, &status2, nullptr) != TOKEN_STATUS_OK) return;
    EnableTabs(false);
    const FirstGenState state = FirstGenStateFor(status1, status2);
    if (state.page == kPageHome) {
        m_tabsHandler.OnTabHome();
        EnableTabs(true);
    } else {
        m_pages.SwitchTo1(state.page);
    }
    SetPresenceText(state.text);
}

void CNQLClientDlg::UpdatePresenceUI() {
    if (!m_device.HasToken()) {
        if (m_pages.CurrentPage() != kPageNoToken) m_pages.SwitchTo1(kPageNoToken);
        EnableTabs(false);
        SetPresenceText(NoTokenText(m_device.Count()));
        // None can be open before the window first shows; the sweep walks every window there is.
        if (m_bShownOnce) CloseProductPopups();
        return;
    }
    if (m_pages.CurrentPage() == kPageNoToken) {
        EnableTabs(true);
        m_pages.SwitchTo1(kPageHome);
    }
    // A state page keeps the text ShowDeviceState gave it, rather than claiming all is well.
    if (!IsStatePage(m_pages.CurrentPage())) SetPresenceText(kTextConnected);
}

void CNQLClientDlg::UpdateConnectionText() {
    if (!m_device.NewGeneration()) return;
    if (const TokenFlags token = m_device.Flags(); token.present) {
        SetPresenceText(kTextConnected);
        NewGenFlags flags;
        flags.activated = token.activated;
        flags.hasUserKey = token.hasUserKey;
        flags.locked = token.locked;
        flags.pinSet = token.pinSet;
        flags.clockSet = token.clockSet;
        Page page = NewGenPage(flags, m_device.HasBindToken());
        if (page == kPageClockLost) SetPresenceText(L"设备时间丢失");
        // The locked page is the token-reset page of the account windows.
        if (page == kPageLocked) page = kPageResetDevice;
        if (page == kPageSetPin || page == kPageEnterPin) m_hosts.PromptForPin(page == kPageSetPin);
        // The token's return after its restart shows the page again: the reason stays.
        if (page == kPageEnterPin)
            m_hosts.ShowPinReason();
        else
            m_hosts.ForgetPinReason();
        m_pages.SwitchTo(page);
        return;
    }
    HideSidePanel();  // no usable token: nothing to fill with
    m_hosts.ForgetPinReason();
    m_pages.SwitchTo(kPageNoToken);
    SetPresenceText(NoTokenText(m_device.Count()));
}
