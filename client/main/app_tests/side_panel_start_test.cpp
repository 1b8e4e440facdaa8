// The client's start names its link as the side panel's: asked for the panel (the quick-login tab
// with a second-generation token), the panel's thread makes it over the process's browser link,
// which sees the token the main window opened, and the panel follows the browser in front.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "browser_link.h"
#include "client_globals.h"
#include "fake_browser.h"
#include "float_wnd_mgr.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "panel_link.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "screenshot.h"
#include "side_panel_link.h"
#include "site_store.h"
#include "site_text.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

// A site of the recommended list that comes with the client.
constexpr wchar_t kMailPage[] = L"https://mail.example.com/login";

FloatWndMgr* Manager() {
    return g_pFloatWndMgrSlot ? g_pFloatWndMgrSlot->load() : nullptr;
}

TEST(SidePanelStart, TheMainWindowNamesTheClientsLinkAndThePanelStartsWhenAsked) {
    HINSTANCE program = ::GetModuleHandleW(nullptr);
    DuiLib::CPaintManagerUI::SetInstance(program);
    DuiLib::CWndShadow::Initialize(program);
    g_clientSetting = tagCLIENTSETTING{};
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(kSecondGen);
    g_bClientReady = false;

    auto dlg = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
    ASSERT_TRUE(dlg->Create(IDD_LAYERED_DIALOG));
    PumpMessagesUntil([] { return false; }, 300);
    ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
    ASSERT_TRUE(g_bNewGenDevice);

    // The quick-login tab asks for the panel; its thread waits for the quick-login lists.
    dlg->m_tabsHandler.OnTabQuickLogin();
    PumpMessagesUntil([] { return false; }, 600);
    EXPECT_EQ(Manager(), nullptr);
    g_bClientReady = true;
    ASSERT_TRUE(PumpMessagesUntil([] { return Manager() && Manager()->IsInit(); }, 15000))
        << "no panel: the client named no link";

    // The link it got is the client's, over the token the main window opened.
    PanelLink& link = *ClientPanelLink();
    const std::string file = WStringToString(g_deviceInfo.szSerial) + ".xml";
    EXPECT_EQ(file, "NQ16000000000001.xml");
    EXPECT_EQ(link.AccountFile(), file);
    EXPECT_EQ(link.Device(), g_hDevice);
    EXPECT_EQ(&link.Store(), CSiteStore::Instance());

    // The panel follows a browser tab of a recommended site, through the real link.
    panel_test::FakeBrowser browser;
    browser.Navigate(kMailPage);
    const bool saved = CSiteStore::Instance()->HasAccount("\\" + file, WStringToString(kMailPage));
    ASSERT_TRUE(PumpMessagesUntil([] { return ::IsWindowVisible(Manager()->GetHWND()) != FALSE; }, 5000));
    EXPECT_EQ(Manager()->CurrentPage(), saved ? FloatWndMgr::kPageSupport : FloatWndMgr::kPageNoAccount);
    EXPECT_EQ(CBrowserLink::Instance()->GetSiteUrl(), kMailPage);
    PumpMessagesUntil([] { return false; }, 500);
    nqx::test::SaveScreenshot(L"side_panel_client_link");

    browser.Navigate(L"https://www.unknown.test/");
    EXPECT_TRUE(PumpMessagesUntil([] { return !::IsWindowVisible(Manager()->GetHWND()); }, 5000));

    // Once the token is gone the browser link offers nothing, on any site.
    browser.Close();
    PumpMessagesUntil([] { return false; }, 300);
    void* const device = g_hDevice;
    DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
    int32_t state = 0;
    link.GetPageState(state, WStringToString(kMailPage));
    EXPECT_EQ(state, PAGE_NOT_SUPPORTED);
    EXPECT_EQ(link.AccountFile(), "");
    DeviceContext::Instance().SetHandle(device);

    FloatWndMgr* manager = Manager();
    HWND window = manager->GetHWND();
    manager->Post([window] { ::DestroyWindow(window); });
    EXPECT_TRUE(PumpMessagesUntil([] { return Manager() == nullptr; }, 5000));
    dlg->DestroyWindow();
    dlg.reset();
    g_bClientReady = false;
}

}  // namespace
