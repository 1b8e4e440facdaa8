// The main window's tabs on their own: which page each tab command enters through the handler's
// message map, what a tab of the page already shown does, and the count bars without a book page.
#include <gtest/gtest.h>

#include <vector>

#include "device_state.h"
#include "mfc/message_map_chain.h"
#include "page_tabs.h"
#include "page_usage_bar.h"

namespace {

class RecordingTabsHost : public PageTabsHost {
public:
    int CurrentPage() const override { return current; }
    bool NewGenPagesShown() const override { return newGen; }
    void EnterPage(int page) override {
        entered.push_back(page);
        current = page;
    }
    void RefreshPresence() override { ++presenceRefreshes; }
    void ForgetBackupChoices() override { ++backupChoicesForgotten; }
    void RunBinding(int reason) override { bindings.push_back(reason); }
    CBookPage* BookPage() override { return nullptr; }

    CWnd window;  // no window: the tabs' repaint has nothing to lock or redraw
    int current = kPageHome;
    bool newGen = false;
    std::vector<int> entered;
    std::vector<int> bindings;
    int presenceRefreshes = 0;
    int backupChoicesForgotten = 0;
};

LRESULT Send(PageTabs& tabs, UINT message, WPARAM wParam, LPARAM lParam = 0, BOOL* handled = nullptr) {
    LRESULT result = -1;
    const BOOL answered = static_cast<CCmdTarget&>(tabs).OnWndMsg(message, wParam, lParam, &result);
    if (handled) *handled = answered;
    return result;
}

// Each tab's command enters its page from another page; the tab of the page shown enters nothing,
// except the second generation's quick-login tab, which is entered again each time.
TEST(PageTabs, TabCommandsEnterTheirPagesAndTheShownPageOnlyForQuickLogin) {
    struct Case {
        UINT command;
        int shown;
        bool newGen;
        std::vector<int> entered;
    };
    const Case cases[] = {
        {IDC_TAB_HOME, kPageData, false, {kPageHome}},
        {IDC_TAB_DATA, kPageHome, true, {kPageData}},
        {IDC_TAB_FIRMWARE, kPageHome, false, {kPageFirmware}},
        {IDC_TAB_QUICK_LOGIN, kPageHome, false, {kPageQuickLogin}},
        {IDC_TAB_HOME, kPageHome, false, {}},
        {IDC_TAB_DATA, kPageData, true, {}},
        {IDC_TAB_QUICK_LOGIN, kPageQuickLogin, false, {}},
        {IDC_TAB_QUICK_LOGIN, kPageQuickLogin, true, {kPageQuickLogin}},
    };
    for (const Case& c : cases) {
        RecordingTabsHost host;
        host.current = c.shown;
        host.newGen = c.newGen;
        PageTabs tabs(host, host.window, DeviceContext::Instance());
        BOOL handled = FALSE;
        Send(tabs, WM_COMMAND, c.command, 0, &handled);
        EXPECT_TRUE(handled) << c.command;
        EXPECT_EQ(host.entered, c.entered) << c.command << " from page " << c.shown;
    }
}

// The first generation's home tab shows the presence text again; the second generation's backup
// tab starts without an upgrade's backup choices; neither asks for a binding without a token.
TEST(PageTabs, HomeAndBackupTabsRefreshWhatTheirGenerationNeeds) {
    RecordingTabsHost first;
    first.current = kPageFirmware;
    PageTabs firstTabs(first, first.window, DeviceContext::Instance());
    firstTabs.OnTabHome();
    firstTabs.OnTabBackup();
    EXPECT_EQ(first.presenceRefreshes, 1);
    EXPECT_EQ(first.backupChoicesForgotten, 0);
    EXPECT_EQ(first.entered, (std::vector<int>{kPageHome, kPageBackup}));
    EXPECT_TRUE(first.bindings.empty());

    RecordingTabsHost second;
    second.newGen = true;
    PageTabs secondTabs(second, second.window, DeviceContext::Instance());
    secondTabs.OnTabBackup();
    secondTabs.OnTabHome();
    EXPECT_EQ(second.backupChoicesForgotten, 1);
    EXPECT_EQ(second.presenceRefreshes, 0);
    EXPECT_EQ(second.entered, (std::vector<int>{kPageBackup, kPageHome}));
}

// A count bar whose book page cannot be made changes no page, and messages of no tab pass on.
TEST(PageTabs, CountBarWithoutABookPageAndOtherMessagesChangeNothing) {
    RecordingTabsHost host;
    PageTabs tabs(host, host.window, DeviceContext::Instance());
    BOOL handled = FALSE;
    EXPECT_EQ(Send(tabs, kUsageBarClickMessage, 1, 0, &handled), 0);
    EXPECT_TRUE(handled);
    Send(tabs, WM_COMMAND, MAKEWPARAM(IDC_TAB_DATA, BN_DOUBLECLICKED), 0, &handled);
    EXPECT_FALSE(handled);
    Send(tabs, WM_COMMAND, 4242, 0, &handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(host.entered.empty());
}

}  // namespace
