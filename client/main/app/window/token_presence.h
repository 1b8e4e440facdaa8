// What the main window shows of the token the detection left open: the first generation's state
// page and presence text, the second generation's page for its flags, and what a device notice
// does to the pages, the password book and the reminders.
#pragma once

#include <utility>

#include "afxwin.h"
#include "device_context.h"
#include "token_detection.h"

class HostWindows;
class MainPages;
class OverviewReminders;
class PageTabs;

class TokenPresence : public TokenDetectionHost {
public:
    struct Parts {
        CWnd& window;
        const DeviceContext& device;
        MainPages& pages;
        HostWindows& hosts;
        PageTabs& tabs;
        OverviewReminders& reminders;
        const TokenDetection& detection;
    };
    explicit TokenPresence(const Parts& parts) : parts_(parts) {}

    // The first generation: the state page the token's status words give (or the home page).
    void ShowDeviceState();
    // The first generation: the no-token page without a token, the home page once one came.
    void UpdatePresenceUI();
    // The second generation: the page the token's flags give, or the no-token page.
    void UpdateConnectionText();
    // The window shows for the first time: from now on popups may be open to close. True the
    // first time.
    bool MarkShown() { return !std::exchange(m_shownOnce, true); }
    // What the token holds may have changed under the book's lists (a token came or went, a
    // restore, a factory reset, a binding): the next entry to either tab reads its list again.
    void ReadBookAgain();

    // TokenDetectionHost.
    void NoUsableToken() override;
    void TokenNoticed() override;
    void TokenArrivedOrLeft() override;
    void QueueFirmwareList() override;
    void ShowNoticedToken() override;

private:
    Parts parts_;
    bool m_shownOnce = false;
};
