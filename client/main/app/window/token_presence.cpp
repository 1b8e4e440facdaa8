// What the main window shows of the token a detection left: the page and presence text each
// generation's state gives, and what a device notice does to the pages and reminders.
#include "token_presence.h"

#include <windows.h>

#include "client_globals.h"
#include "device_state.h"
#include "float_wnd_mgr.h"  // side panel
#include "host_windows.h"
#include "main_pages.h"
#include "overview_reminders.h"
#include "page_tabs.h"
#include "firmware_upgrade.h"
#include "product_popups.h"

void TokenPresence::QueueFirmwareList() {
    QueueFirmwareListJob(parts_.device, parts_.window.m_hWnd);
}

void TokenPresence::NoUsableToken() {
    // The wait for a token's restart after its upgrade is such a popup, and the token's going is
    // what it waits for: swept away, the client would never read the restarted token.
    if (!parts_.detection.KeepsPage()) CloseProductPopups();
    parts_.reminders.ForgetUpgradeBackup();
    parts_.reminders.Disarm();
}

void TokenPresence::TokenNoticed() {
    ReadBookAgain();
}

void TokenPresence::ReadBookAgain() {
    // A book page not made yet reads both lists when it is.
    if (parts_.pages.MadeBookPage()) parts_.pages.MadeBookPage()->SetReloadFlags();
}

void TokenPresence::TokenArrivedOrLeft() {
    parts_.reminders.TokenArrivedOrLeft();
}

void TokenPresence::ShowNoticedToken() {
    if (parts_.device.NewGeneration()) {
        UpdateConnectionText();
    } else {
        ShowDeviceState();
        UpdatePresenceUI();
    }
}

void TokenPresence::ShowDeviceState() {
    if (!parts_.device.HasToken()) return;
    if (CompareARMVersionW(parts_.device.Info().szFirmware, kOldestFirmware) < 0) {
        parts_.pages.EnableTabs(false);
        parts_.pages.SwitchTo1(kPageFirmwareTooOld);
        parts_.pages.SetPresenceText(kTextFirmwareTooOld);
        return;
    }
    parts_.pages.PlaceTabs(200, 4);
    parts_.pages.ShowTab(4, false);
    parts_.window.Invalidate(TRUE);
    uint32_t status1 = 0, status2 = 0;
    if (dev_getDeviceStatus(parts_.device.Handle(), &status1, &status2, nullptr) != TOKEN_STATUS_OK) return;
    parts_.pages.EnableTabs(false);
    const FirstGenState state = FirstGenStateFor(status1, status2);
    if (state.page == kPageHome) {
        parts_.tabs.OnTabHome();
        parts_.pages.EnableTabs(true);
    } else {
        parts_.pages.SwitchTo1(state.page);
    }
    parts_.pages.SetPresenceText(state.text);
}

void TokenPresence::UpdatePresenceUI() {
    if (!parts_.device.HasToken()) {
        if (parts_.pages.CurrentPage() != kPageNoToken) parts_.pages.SwitchTo1(kPageNoToken);
        parts_.pages.EnableTabs(false);
        parts_.pages.SetPresenceText(NoTokenText(parts_.device.Count()));
        // None can be open before the window first shows; the sweep walks every window there is.
        if (m_shownOnce) CloseProductPopups();
        return;
    }
    if (parts_.pages.CurrentPage() == kPageNoToken) {
        parts_.pages.EnableTabs(true);
        parts_.pages.SwitchTo1(kPageHome);
    }
    // A state page keeps the text ShowDeviceState gave it, rather than claiming all is well.
    if (!IsStatePage(parts_.pages.CurrentPage())) parts_.pages.SetPresenceText(kTextConnected);
}

void TokenPresence::UpdateConnectionText() {
    if (!parts_.device.NewGeneration()) return;
    if (const TokenFlags token = parts_.device.Flags(); token.present) {
        parts_.pages.SetPresenceText(kTextConnected);
        NewGenFlags flags;
        flags.activated = token.activated;
        flags.hasUserKey = token.hasUserKey;
        flags.locked = token.locked;
        flags.pinSet = token.pinSet;
        flags.clockSet = token.clockSet;
        Page page = NewGenPage(flags, parts_.device.HasBindToken());
        if (page == kPageClockLost) parts_.pages.SetPresenceText(L"设备时间丢失");
        // The locked page is the token-reset page of the account windows.
        if (page == kPageLocked) page = kPageResetDevice;
        if (page == kPageSetPin || page == kPageEnterPin) parts_.hosts.PromptForPin(page == kPageSetPin);
        // The token's return after its restart shows the page again: the reason stays.
        if (page == kPageEnterPin)
            parts_.hosts.ShowPinReason();
        else
            parts_.hosts.ForgetPinReason();
        parts_.pages.SwitchTo(page);
        return;
    }
    HideSidePanel();  // no usable token: nothing to fill with
    parts_.hosts.ForgetPinReason();
    parts_.pages.SwitchTo(kPageNoToken);
    parts_.pages.SetPresenceText(NoTokenText(parts_.device.Count()));
}
