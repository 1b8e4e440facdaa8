// The main window's tabs: the five tab commands, the switch between the pages they show, and the
// overview's count bars, which open the password book on one of its tabs.
#pragma once

#include "afxwin.h"
#include "device_context.h"
#include "page_commands.h"

class CBookPage;

// What the tabs use of the window that holds them.
class PageTabsHost {
public:
    virtual int CurrentPage() const = 0;
    // Whether the second generation's pages are shown for a second-generation token.
    virtual bool NewGenPagesShown() const = 0;
    // Hides the page shown and shows this one, in the set of pages of the token's generation.
    virtual void EnterPage(int page) = 0;
    // The first generation's page and presence text as the token now is.
    virtual void RefreshPresence() = 0;
    // The backup tab of a second-generation token starts without the choices of an upgrade's backup.
    virtual void ForgetBackupChoices() = 0;
    // The first generation's binding, asked for with its reason.
    virtual void RunBinding(int reason) = 0;
    // The password book's page, made on first use; null when its window cannot be made.
    virtual CBookPage* BookPage() = 0;

protected:
    ~PageTabsHost() = default;
};

class PageTabs : public CCmdTarget {
public:
    // The tabs switch the pages of window, for the token device holds.
    PageTabs(PageTabsHost& host, CWnd& window, const DeviceContext& device)
        : host_(host), window_(window), device_(device) {}

    // A tab for the page already shown does nothing and logs nothing; the second generation's
    // quick-login tab is entered again each time.
    bool TabPageShown(int page) const;
    void SwitchTab(int page);

    void OnTabHome();
    void OnTabData();
    void OnTabFirmware();
    void OnTabBackup();
    void OnTabQuickLogin();
    // The overview's count bars (kUsageBarClickMessage): wParam the bar's id.
    LRESULT OnCountBarClick(WPARAM control, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    PageTabsHost& host_;
    CWnd& window_;
    const DeviceContext& device_;
};
