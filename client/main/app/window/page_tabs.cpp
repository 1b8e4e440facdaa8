#include "page_tabs.h"

#include "action_log.h"
#include "bind_flow.h"
#include "book_page.h"
#include "client_globals.h"
#include "device_state.h"
#include "float_wnd_mgr.h"  // side panel
#include "page_usage_bar.h"

BEGIN_MESSAGE_MAP(PageTabs, CCmdTarget)
ON_COMMAND(IDC_TAB_HOME, &PageTabs::OnTabHome)
ON_COMMAND(IDC_TAB_DATA, &PageTabs::OnTabData)
ON_COMMAND(IDC_TAB_FIRMWARE, &PageTabs::OnTabFirmware)
ON_COMMAND(IDC_TAB_BACKUP, &PageTabs::OnTabBackup)
ON_COMMAND(IDC_TAB_QUICK_LOGIN, &PageTabs::OnTabQuickLogin)
ON_MESSAGE(kUsageBarClickMessage, &PageTabs::OnCountBarClick)
END_MESSAGE_MAP()

bool PageTabs::TabPageShown(int page) const {
    return page == host_.CurrentPage() && !(host_.NewGenPagesShown() && page == kPageQuickLogin);
}

void PageTabs::SwitchTab(int page) {
    if (TabPageShown(page)) return;
    CWnd& window = window_;
    ::LockWindowUpdate(window.m_hWnd);
    host_.EnterPage(page);
    ::LockWindowUpdate(nullptr);
    const int x = g_clientSetting.pageOriginX, y = g_clientSetting.pageOriginY;
    CRect area(x, y + 140, x + 900, y + 600);
    window.InvalidateRect(&area, TRUE);
}

void PageTabs::OnTabHome() {
    if (TabPageShown(kPageHome)) return;
    LogAction(kActionStart);
    SwitchTab(kPageHome);
    if (!host_.NewGenPagesShown()) host_.RefreshPresence();
}

void PageTabs::OnTabData() {
    if (TabPageShown(kPageData)) return;
    LogAction(kActionDataTab);
    SwitchTab(kPageData);
}

void PageTabs::OnTabFirmware() {
    if (TabPageShown(kPageFirmware)) return;
    LogAction(kActionFirmware);
    SwitchTab(kPageFirmware);
}

void PageTabs::OnTabBackup() {
    if (TabPageShown(kPageBackup)) return;
    LogAction(kActionBackupTab);
    if (host_.NewGenPagesShown()) host_.ForgetBackupChoices();
    // A first-generation token bound to no account asks for the binding instead of the page.
    if (!device_.NewGeneration() && FirstGenTokenUnbound(device_)) {
        if (RunBindPrompt(window_.m_hWnd, 2)) host_.RunBinding(2);
        return;
    }
    SwitchTab(kPageBackup);
}

void PageTabs::OnTabQuickLogin() {
    if (TabPageShown(kPageQuickLogin)) return;
    // The side panel beside the browser starts with the first visit of a second-generation token.
    if (device_.NewGeneration()) StartSidePanel();
    LogAction(kActionQuickLoginTab);
    SwitchTab(kPageQuickLogin);
}

// A count bar of the overview chooses the book's tab, and the data tab's command shows the page,
// which enters that tab. The page is made first when it does not exist yet.
LRESULT PageTabs::OnCountBarClick(WPARAM control, LPARAM) {
    CBookPage* page = host_.BookPage();
    if (!page || !page->ChooseTab(control)) return 0;
    if (host_.CurrentPage() == kPageData)
        page->EnterCurrentTab();  // the tab command does nothing for the page shown
    else
        OnTabData();
    return 0;
}
