// The side panel through its real windows and the real site store with a virtual token, beside a
// browser window tree the test builds and changes.
#include <filesystem>
#include <thread>

#include "float_account_editors.h"
#include "menu/context_menu.h"
#include "float_views.h"
#include "key_input.h"
#include "panel_fixture.h"
#include "site_text.h"
#include "system_input.h"

namespace panel_test {
namespace {

using nqx::test::ClickAtScreen;

using namespace DuiLib;

// The bank address carries a query, so a test that needs the panel to look at the same site again
// appends another parameter and gets a new address. Fills report the link's site address
// (TestLink::kBank.url), not this page address.
const std::wstring kBankPage = L"https://www.bank.test/login?from=home";
// The tests expect the panel to show its no-account page at this address when nothing is saved for
// it. The unknown address opened later hides the panel instead.
const std::wstring kMailPage = L"https://mail.example.test/inbox";

// Announces an account action from a thread of its own, as the chooser does.
void AnnounceFromAnotherThread(UINT code, const std::wstring& account) {
    // The account is copied inside the thread, so the WPARAM points at that thread's own string.
    // Adding names no account and passes 0. join keeps the caller waiting until Notify has
    // returned.
    std::thread([code, account] {
        std::wstring copy = account;
        BLSubject::Instance()->Notify(
            code, code == BL_NOTIFY_ADD_ACCOUNT ? 0 : reinterpret_cast<WPARAM>(&copy), 0, -1);
    }).join();
}

// Only the thread id is kept. Comparing ids tells which thread created a window, which is how the
// tests check that popups open on the panel's thread.
DWORD ThreadOf(HWND window) {
    return ::GetWindowThreadProcessId(window, nullptr);
}

TEST_F(SidePanelTest, StartsOncePerSessionAndOpensTheChannelOnce) {
    // The fixture has already started the panel, so a second start returns false. The slot must
    // still hold the same manager, and the channel must have opened only once.
    EXPECT_FALSE(StartSidePanel());
    EXPECT_EQ(g_pFloatWndMgrSlot->load(), P().manager);
    EXPECT_EQ(P().link->channelOpens(), 1);
    // The panel runs its own thread, which is why the tests reach its controls through OnPanel,
    // OnPanelGet and the On helpers instead of calling them here.
    EXPECT_NE(ThreadOf(P().manager->GetHWND()), ::GetCurrentThreadId());
}

TEST_F(SidePanelTest, FollowsTheBrowserBetweenSitesWindowChangesAndOtherPrograms) {
    // The mail site has nothing saved, so the panel shows its no-account page.
    ASSERT_TRUE(OpenPage(kMailPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    EXPECT_EQ(PanelPage(), FloatWndMgr::kPageNoAccount);
    // Shown beside the browser, the panel leaves the browser in front: what a person types goes on
    // into its address box, and the panel goes on following it.
    duitest::Pump(300);
    // The pause lets any late activation arrive before checking that the panel did not take the
    // foreground.
    EXPECT_NE(::GetForegroundWindow(), P().manager->GetHWND()) << "in front: " << ForegroundText();
    RECT at{};
    ::GetWindowRect(P().manager->GetHWND(), &at);
    // The panel's right edge sits at the full-screen client width and its top at half that height.
    // With SM_CYFULLSCREEN = 748, for example, the top is at 374.
    EXPECT_EQ(at.right, ::GetSystemMetrics(SM_CXFULLSCREEN));
    EXPECT_EQ(at.top, ::GetSystemMetrics(SM_CYFULLSCREEN) / 2);
    // The panel is topmost, so it stays above the browser while the browser keeps the focus.
    EXPECT_NE(::GetWindowLongPtrW(P().manager->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    Screenshot(L"side_panel_no_account");

    // The account is stored before the page opens, so the panel's lookup for this address finds
    // it.
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    // The test waits for the support page, not just for a shown panel, because the panel is
    // already shown from the mail page.
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    // The label counts the single saved account.
    EXPECT_EQ(TextOn(P().manager, L"btn_accountInfo"), L"账号(1)");
    Screenshot(L"side_panel_accounts");

    // An address the link knows no site for hides the panel.
    ASSERT_TRUE(OpenPage(L"https://www.unknown.test/"));
    EXPECT_TRUE(WaitFor([this] { return !PanelShown(); }));

    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    // The browser is moved and brought to the front. The panel must stay where it was first shown
    // (compared at the EqualRect check), so its place is fixed on the screen and does not follow
    // the browser.
    P().browser->Move(220, 160);
    P().browser->Front();
    duitest::Pump(300);
    EXPECT_TRUE(PanelShown());
    RECT still{};
    ::GetWindowRect(P().manager->GetHWND(), &still);
    EXPECT_TRUE(::EqualRect(&at, &still));

    // The frame's title no longer names the tab in front: no browser page is in front.
    P().browser->Retitle(L"下载 - Internet Explorer");
    EXPECT_TRUE(KeepInFrontUntil(P().browser->frame(), [this] { return !PanelShown(); }));
    // Restoring the title the fake browser started with brings the panel back.
    P().browser->Retitle(FakeBrowser::kTitle);
    EXPECT_TRUE(KeepInFrontUntil(P().browser->frame(), [this] { return PanelShown(); }));

    // Another program in front hides the panel, and the browser coming back shows it again.
    EXPECT_TRUE(KeepInFrontUntil(P().other, [this] { return !PanelShown(); }))
        << "in front: " << ForegroundText();
    EXPECT_TRUE(KeepInFrontUntil(P().browser->frame(), [this] { return PanelShown(); }));

    // Once the browser is closed and the other window is in front, the panel stays hidden.
    P().browser->Close();
    EXPECT_TRUE(KeepInFrontUntil(P().other, [this] { return !PanelShown(); }))
        << "in front: " << ForegroundText();
}

// Hiding also takes a request no tab has taken back out of the channel. (The panel of this program
// lives as long as the program; the link withdraws when it goes, tested with the link.)
TEST_F(SidePanelTest, HideFromTheMainWindowRunsOnThePanelsThreadAndWithdrawsTheRequest) {
    ASSERT_TRUE(OpenPage(kMailPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    P().link->ClearFills();
    HideSidePanel();
    EXPECT_TRUE(WaitFor([this] { return !PanelShown(); }));
    // The withdrawal happens on the panel's thread after the hide, so the test waits for it rather
    // than reading the count at once.
    EXPECT_TRUE(WaitFor([] { return P().link->Withdrawals() >= 1; }));
}

TEST_F(SidePanelTest, TheRightButtonsMenuHidesThePanelUntilTheAddressChanges) {
    ASSERT_TRUE(OpenPage(kMailPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    ::PostMessageW(P().manager->GetHWND(), WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    HWND menuWindow = WaitForWindowOfClass(L"MenuWnd");
    ASSERT_NE(menuWindow, nullptr);
    Screenshot(L"side_panel_menu");
    // The menu's controls belong to the panel's thread. OnPanel returns without waiting, and the
    // hide is then observed through WaitFor.
    OnPanel([menuWindow] {
        CPaintManagerUI* pm = CMenuWnd::FromWindow(menuWindow)->GetManager();
        EXPECT_TRUE(duitest::Click(*pm, pm->FindControl(L"menu_hide")));
    });
    EXPECT_TRUE(WaitFor([this] { return !PanelShown(); }));
    // Bringing the browser to the front with the same address must not show the panel again. Only
    // the new address opened after the pause does.
    P().browser->Front();
    duitest::Pump(300);
    EXPECT_FALSE(PanelShown());
    ASSERT_TRUE(OpenPage(kMailPage + L"?page=2"));
    EXPECT_TRUE(WaitFor([this] { return PanelShown(); }));
}

TEST_F(SidePanelTest, OneAccountFillsThePageAtOneClick) {
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    // With exactly one account, the image button fills without opening the chooser.
    ClickOn(P().manager, L"btn_image");
    ASSERT_TRUE(WaitFor([] { return P().link->Fills().size() == 1; }));
    // The request is copied out, because the recorded list may change after this line.
    const FillRequest fill = P().link->Fills().front();
    EXPECT_EQ(fill.account, L"alice");
    EXPECT_EQ(fill.password, "s3cret");
    EXPECT_EQ(fill.siteUrl, TestLink::kBank.url);
}

// A choice the link will not publish (the page in front is not the site) is not passed over in
// silence: the count says so, and shows again with the next look at the accounts.
TEST_F(SidePanelTest, AFillTheLinkRefusesIsSaidInThePanel) {
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    // The link now refuses to publish fills, so the click must change the label to the refusal
    // text and record no fill.
    P().link->RefuseFills(true);
    ClickOn(P().manager, L"btn_image");
    EXPECT_TRUE(WaitFor([this] { return TextOn(P().manager, L"btn_accountInfo") == L"未能填充"; }));
    EXPECT_TRUE(P().link->Fills().empty());
    Screenshot(L"side_panel_not_filled");
    P().link->RefuseFills(false);
    // A new address makes the panel read the accounts again, and the label goes back to the count.
    ASSERT_TRUE(OpenPage(kBankPage + L"?again=1"));
    EXPECT_TRUE(WaitFor([this] { return TextOn(P().manager, L"btn_accountInfo") == L"账号(1)"; }));
}

TEST_F(SidePanelTest, ChooserListsTheNewestOnTopAndFillsTheChosenAccount) {
    // The accounts are saved in the order A, B, C, so the newest is C.
    SaveBankAccount("A", "pa");
    SaveBankAccount("B", "pb");
    SaveBankAccount("C", "pc");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return TextOn(P().manager, L"btn_accountInfo") == L"账号(3)"; }));
    ClickOn(P().manager, L"btn_select");
    HWND chooserWindow = WaitForWindowOfClass(L"FloatSelectWnd");
    ASSERT_NE(chooserWindow, nullptr);
    EXPECT_EQ(ThreadOf(chooserWindow), ThreadOf(P().manager->GetHWND()));
    BasicWindow* chooser = WindowOf(chooserWindow);
    // DuiLib controls are read on the panel's thread. A missing list leaves the vector empty,
    // which then fails the comparison below.
    const auto rows = OnPanelGet<std::vector<std::wstring>>([chooser] {
        std::vector<std::wstring> names;
        auto* list = static_cast<CListUI*>(chooser->GetPaintManagerUI()->FindControl(L"list_Account"));
        for (int i = 0; list && i < list->GetCount(); ++i) {
            // Each list row is a container: item 0 holds the name, and item 1 is the control that
            // opens the editor.
            auto* row = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"IContainer"));
            names.push_back(row->GetItemAt(0)->GetText().GetData());
        }
        return names;
    });
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"C", L"B", L"A"}));
    Screenshot(L"side_panel_chooser");

    // Index 1 in the order C, B, A is B, so B's account and password are the ones expected in the
    // fill.
    OnPanel([chooser] {
        CPaintManagerUI* pm = chooser->GetPaintManagerUI();
        auto* list = static_cast<CListUI*>(pm->FindControl(L"list_Account"));
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(1)->GetInterface(L"IContainer"));
        EXPECT_TRUE(duitest::Click(*pm, row->GetItemAt(0)));
    });
    // The chooser closes before the fill is checked.
    ASSERT_TRUE(WaitFor([chooserWindow] { return !::IsWindow(chooserWindow); }));
    ASSERT_TRUE(WaitFor([] { return P().link->Fills().size() == 1; }));
    EXPECT_EQ(P().link->Fills().front().account, L"B");
    EXPECT_EQ(P().link->Fills().front().password, "pb");
}

TEST_F(SidePanelTest, ARealClickOutsideTheChooserClosesItAndOneOnANameFills) {
    SaveBankAccount("A", "pa");
    SaveBankAccount("B", "pb");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return TextOn(P().manager, L"btn_accountInfo") == L"账号(2)"; }));
    ClickOn(P().manager, L"btn_select");
    HWND chooserWindow = WaitForWindowOfClass(L"FloatSelectWnd");
    ASSERT_NE(chooserWindow, nullptr);
    RECT outside{};
    ::GetWindowRect(chooserWindow, &outside);
    // Earlier fills are cleared, so the empty check after the outside click refers only to that
    // click.
    P().link->ClearFills();
    // This is a real mouse click 40 pixels beyond the chooser's bottom-right corner, outside every
    // row.
    nqx::test::ClickAtScreen({outside.right + 40, outside.bottom + 40});
    ASSERT_TRUE(WaitFor([chooserWindow] { return !::IsWindow(chooserWindow); }));
    // The pause gives a late fill time to arrive before the test asserts that none came.
    duitest::Pump(200);
    EXPECT_TRUE(P().link->Fills().empty());
    // Closed without a choice: a request published before goes back out of the channel.
    EXPECT_GE(P().link->Withdrawals(), 1);
    // Closing without a choice must not open the editor either.
    EXPECT_EQ(::FindWindowW(L"FloatEditWnd", nullptr), nullptr);

    ClickOn(P().manager, L"btn_select");
    chooserWindow = WaitForWindowOfClass(L"FloatSelectWnd");
    ASSERT_NE(chooserWindow, nullptr);
    BasicWindow* chooser = WindowOf(chooserWindow);
    const RECT name = OnPanelGet<RECT>([chooser] {
        CPaintManagerUI* pm = chooser->GetPaintManagerUI();
        // The layout is forced so the row positions read below are computed for the chooser as it
        // is shown.
        pm->LayoutNow();
        auto* list = static_cast<CListUI*>(pm->FindControl(L"list_Account"));
        // With only A and B saved, the order is B, A, so index 1 is A.
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(1)->GetInterface(L"IContainer"));  // A
        return row->GetItemAt(0)->GetPos();
    });
    // The test clicks the centre of the name cell: a cell of left 10, right 110, top 5, bottom 25
    // gives (60, 15) in client coordinates, which are then turned into screen coordinates.
    POINT on{(name.left + name.right) / 2, (name.top + name.bottom) / 2};
    ::ClientToScreen(chooserWindow, &on);
    nqx::test::ClickAtScreen(on);
    ASSERT_TRUE(WaitFor([chooserWindow] { return !::IsWindow(chooserWindow); }));
    ASSERT_TRUE(WaitFor([] { return P().link->Fills().size() == 1; }));
    EXPECT_EQ(P().link->Fills().front().account, L"A");
    EXPECT_EQ(P().link->Fills().front().password, "pa");
}

TEST_F(SidePanelTest, EditChosenInTheChooserSavesTheNewPasswordAndFills) {
    SaveBankAccount("A", "pa");
    SaveBankAccount("B", "pb");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return TextOn(P().manager, L"btn_accountInfo") == L"账号(2)"; }));
    ClickOn(P().manager, L"btn_select");
    HWND chooserWindow = WaitForWindowOfClass(L"FloatSelectWnd");
    ASSERT_NE(chooserWindow, nullptr);
    BasicWindow* chooser = WindowOf(chooserWindow);
    OnPanel([chooser] {
        CPaintManagerUI* pm = chooser->GetPaintManagerUI();
        auto* list = static_cast<CListUI*>(pm->FindControl(L"list_Account"));
        // Item 1 of row 0 (B, the newer account) opens the editor and closes the chooser.
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(L"IContainer"));  // B
        EXPECT_TRUE(duitest::Click(*pm, row->GetItemAt(1)));
    });
    HWND editWindow = WaitForWindowOfClass(L"FloatEditWnd");
    ASSERT_NE(editWindow, nullptr);
    EXPECT_FALSE(::IsWindow(chooserWindow));
    // Announced from the chooser's short thread, opened on the panel's.
    EXPECT_EQ(ThreadOf(editWindow), ThreadOf(P().manager->GetHWND()));
    BasicWindow* edit = WindowOf(editWindow);
    // The editor opens filled with the chosen account, and its title names the site.
    EXPECT_EQ(TextOn(edit, L"edit_Acount"), L"B");
    EXPECT_EQ(TextOn(edit, L"edit_password"), L"pb");
    EXPECT_EQ(TextOn(edit, L"l_title"), L"编辑账号-测试银行");
    Screenshot(L"side_panel_edit");

    // The trailing carriage return is typed as Enter, which saves in the edit window. No save
    // button is clicked.
    TypeOn(edit, L"edit_password", L"n3w-pass\r");
    ASSERT_TRUE(WaitFor([editWindow] { return !::IsWindow(editWindow); }));
    EXPECT_EQ(BankAccounts()[L"B"], L"n3w-pass");
    EXPECT_EQ(BankAccounts()[L"A"], L"pa");
    // This is checked without waiting: the test expects the fill to be recorded by the time the
    // edit window is gone.
    ASSERT_EQ(P().link->Fills().size(), 1u);
    EXPECT_EQ(P().link->Fills().front().password, "n3w-pass");
}

TEST_F(SidePanelTest, EditRefusesAPasswordTheFileCannotHold) {
    SaveBankAccount("B", "pb");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    // The editor is opened through the same notification the chooser sends, without going through
    // the chooser.
    AnnounceFromAnotherThread(BL_NOTIFY_EDIT_ACCOUNT, L"B");
    HWND editWindow = WaitForWindowOfClass(L"FloatEditWnd");
    ASSERT_NE(editWindow, nullptr);
    BasicWindow* edit = WindowOf(editWindow);
    // A snapshot of the file, so the refused save can be shown to have left it unchanged.
    const std::string before = FileText();
    // U+1F600 has no GBK form, so the password is refused with the characters hint.
    TypeOn(edit, L"edit_password", L"pw\U0001F600");
    ClickOn(edit, L"btn_save");
    EXPECT_TRUE(WaitFor([edit] { return VisibleOn(edit, L"l_hintPwd"); }));
    EXPECT_EQ(TextOn(edit, L"l_hintPwd"), kHintPasswordChars);
    EXPECT_TRUE(::IsWindow(editWindow));
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(P().link->Fills().empty());
}

TEST_F(SidePanelTest, AddFromTheNoAccountViewSavesFillsAndSwitchesTheView) {
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown() && PanelPage() == FloatWndMgr::kPageNoAccount; }));
    // On the no-account page, this button opens the add window.
    ClickOn(P().manager, L"btn_Fill");
    HWND addWindow = WaitForWindowOfClass(L"FloatFillWnd");
    ASSERT_NE(addWindow, nullptr);
    EXPECT_EQ(ThreadOf(addWindow), ThreadOf(P().manager->GetHWND()));
    BasicWindow* add = WindowOf(addWindow);
    EXPECT_EQ(TextOn(add, L"l_title"), L"添加账号-测试银行");

    // Saving with both fields empty shows both hints, and the window stays open.
    ClickOn(add, L"btn_save");
    EXPECT_TRUE(WaitFor([add] { return VisibleOn(add, L"l_hintAccount") && VisibleOn(add, L"l_hintPwd"); }));
    EXPECT_EQ(TextOn(add, L"l_hintAccount"), kHintNoAccount);
    EXPECT_EQ(TextOn(add, L"l_hintPwd"), kHintNoPassword);
    Screenshot(L"side_panel_add_hints");

    TypeOn(add, L"edit_account", L"小明");
    // Typing into a field clears that field's hint.
    EXPECT_FALSE(VisibleOn(add, L"l_hintAccount"));
    // The test types 31 characters and the edit keeps 30, so that is the length the edit accepts.
    TypeOn(add, L"edit_password", std::wstring(31, L'x'));
    EXPECT_EQ(TextOn(add, L"edit_password").size(), 30u);
    EXPECT_FALSE(VisibleOn(add, L"l_hintPwd"));
    // Each call reads the password mode and the eye image afresh on the panel's thread, so the
    // WaitFor checks below poll the live state.
    const auto masked = [add] {
        return OnPanelGet<bool>([add] {
            return duitest::Find<CEditUI>(*add->GetPaintManagerUI(), L"edit_password")->IsPasswordMode();
        });
    };
    const auto eye = [add] {
        return OnPanelGet<std::wstring>([add] {
            return std::wstring(add->GetPaintManagerUI()->FindControl(L"btn_showPWD")->GetBkImage());
        });
    };
    EXPECT_TRUE(masked());
    ClickOn(add, L"btn_showPWD");
    EXPECT_TRUE(WaitFor([&] { return !masked(); }));
    EXPECT_EQ(eye(), L"AppSkin_EyeOpen.png");
    ClickOn(add, L"btn_showPWD");
    EXPECT_TRUE(WaitFor([&] { return masked(); }));
    EXPECT_EQ(eye(), L"AppSkin_EyeClose.png");
    // The new text replaces the 30 x's.
    TypeOn(add, L"edit_password", L"pa55word");
    ClickOn(add, L"btn_save");
    ASSERT_TRUE(WaitFor([addWindow] { return !::IsWindow(addWindow); }));
    EXPECT_EQ(BankAccounts()[L"小明"], L"pa55word");
    const std::string file = FileText();
    // The file carries the user marker, but the password never appears in it as typed.
    EXPECT_NE(file.find("TTTT_user="), std::string::npos);
    EXPECT_EQ(file.find("pa55word"), std::string::npos) << "stored in the clear";
    ASSERT_EQ(P().link->Fills().size(), 1u);
    EXPECT_EQ(P().link->Fills().front().account, L"小明");

    // Bringing the browser to the front again makes the panel read the new account and switch to
    // the support page.
    P().browser->Front();
    EXPECT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    EXPECT_EQ(TextOn(P().manager, L"btn_accountInfo"), L"账号(1)");
}

TEST_F(SidePanelTest, AddRefusesWhatCannotBeStoredAndKeepsTheWindowOpen) {
    struct Case {
        const char* what;
        std::wstring account;
        std::wstring password;
        bool damageFile;
        const wchar_t* hint;
        const wchar_t* text;
    };
    // Each case names the hint control that must appear and the text it must show.
    const Case cases[] = {
        {"user name without a GBK form", L"al\U0001F600ce", L"pw", false, L"l_hintAccount",
         kHintAccountChars},
        {"password without a GBK form", L"bob", L"p\U0001F511w", false, L"l_hintPwd", kHintPasswordChars},
        {"store refuses its damaged file", L"bob", L"pw", true, L"l_hintSave", kHintSaveFailed},
    };
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed and one account saved, so every case starts from the same single
        // account.
        std::filesystem::remove(std::filesystem::path(P().dataFolder) / P().file);
        SaveBankAccount("alice", "s3cret");
        // The truncated XML is what the store must refuse to save into.
        if (c.damageFile) WriteFile("<Websites><WebSite name=");
        const std::string before = FileText();
        // Adding names no account, so the empty string is never sent (WPARAM 0).
        AnnounceFromAnotherThread(BL_NOTIFY_ADD_ACCOUNT, L"");
        HWND addWindow = WaitForWindowOfClass(L"FloatFillWnd");
        ASSERT_NE(addWindow, nullptr);
        BasicWindow* add = WindowOf(addWindow);
        TypeOn(add, L"edit_account", c.account);
        TypeOn(add, L"edit_password", c.password);
        ClickOn(add, L"btn_save");
        EXPECT_TRUE(WaitFor([&] { return VisibleOn(add, c.hint); }));
        EXPECT_EQ(TextOn(add, c.hint), c.text);
        EXPECT_TRUE(::IsWindow(addWindow));
        // A refused save leaves the file exactly as it was.
        EXPECT_EQ(FileText(), before);
        EXPECT_TRUE(P().link->Fills().empty());
        if (c.damageFile) Screenshot(L"side_panel_add_refused");
        // Cancelling closes the window, so the next case opens a fresh one rather than having its
        // request ignored while this one is still open.
        ClickOn(add, L"btn_cancel");
        ASSERT_TRUE(WaitFor([addWindow] { return !::IsWindow(addWindow); }));
    }
}

TEST_F(SidePanelTest, AnAddRequestWhileTheAddWindowIsOpenIsIgnored) {
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    AnnounceFromAnotherThread(BL_NOTIFY_ADD_ACCOUNT, L"");
    HWND first = WaitForWindowOfClass(L"FloatFillWnd");
    ASSERT_NE(first, nullptr);
    AnnounceFromAnotherThread(BL_NOTIFY_ADD_ACCOUNT, L"");
    // The pause gives a second window time to appear before the count.
    duitest::Pump(300);
    int count = 0;
    // The loop walks every top-level window of the add window's class.
    for (HWND w = ::FindWindowW(L"FloatFillWnd", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"FloatFillWnd", nullptr))
        ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(SidePanelTest, DeleteAsksFirstThenRemovesTheLastAccountAndShowsTheNoAccountView) {
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));

    AnnounceFromAnotherThread(BL_NOTIFY_DELETE_ACCOUNT, L"alice");
    // Deleting first asks in a message box owned by the panel's thread.
    HWND boxWindow = WaitForWindowOfClass(L"PopupMsg_UIMsgbox");
    ASSERT_NE(boxWindow, nullptr);
    EXPECT_EQ(ThreadOf(boxWindow), ThreadOf(P().manager->GetHWND()));
    BasicWindow* box = WindowOf(boxWindow);
    EXPECT_EQ(TextOn(box, L"l_row1Info"), kDeleteQuestion);
    EXPECT_EQ(TextOn(box, L"l_row2Info"), L"");
    EXPECT_EQ(TextOn(box, L"l_title"), L"删除账号-测试银行");
    Screenshot(L"side_panel_delete");
    ClickOn(box, L"btn_cancel");
    ASSERT_TRUE(WaitFor([boxWindow] { return !::IsWindow(boxWindow); }));
    // The pause gives a delete that should not happen time to run before the test checks that
    // alice is still there.
    duitest::Pump(200);
    EXPECT_EQ(BankAccounts().count(L"alice"), 1u);

    AnnounceFromAnotherThread(BL_NOTIFY_DELETE_ACCOUNT, L"alice");
    boxWindow = WaitForWindowOfClass(L"PopupMsg_UIMsgbox");
    ASSERT_NE(boxWindow, nullptr);
    ClickOn(WindowOf(boxWindow), L"btn_delete");
    ASSERT_TRUE(WaitFor([boxWindow] { return !::IsWindow(boxWindow); }));
    EXPECT_TRUE(WaitFor([this] { return BankAccounts().empty(); }));
    // With its last account gone, the site's element is removed from the file.
    EXPECT_EQ(FileText().find("WebSite"), std::string::npos);
    EXPECT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageNoAccount; }));
    // The panel falls back to its no-account page with a count of zero.
    EXPECT_EQ(TextOn(P().manager, L"btn_accountInfo"), L"账号(0)");
}

TEST_F(SidePanelTest, AFailedDeleteShowsNothingAndTheAccountStays) {
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));
    // The damaged file makes the delete fail after it has been confirmed.
    WriteFile("<Websites><WebSite name=");
    // The watcher collects the texts of message boxes with that title, and the test expects none.
    duitest::BoxWatcher boxes(L"Norqix");
    AnnounceFromAnotherThread(BL_NOTIFY_DELETE_ACCOUNT, L"alice");
    HWND boxWindow = WaitForWindowOfClass(L"PopupMsg_UIMsgbox");
    ASSERT_NE(boxWindow, nullptr);
    ClickOn(WindowOf(boxWindow), L"btn_delete");
    ASSERT_TRUE(WaitFor([boxWindow] { return !::IsWindow(boxWindow); }));
    duitest::Pump(500);
    EXPECT_TRUE(boxes.Texts().empty());
    // The damaged file is left exactly as it was written.
    EXPECT_EQ(FileText(), "<Websites><WebSite name=");
}

TEST_F(SidePanelTest, AddingASavedUserNameGivesItTheNewPasswordAndFills) {
    SaveBankAccount("alice", "s3cret");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown(); }));
    AnnounceFromAnotherThread(BL_NOTIFY_ADD_ACCOUNT, L"");
    HWND addWindow = WaitForWindowOfClass(L"FloatFillWnd");
    ASSERT_NE(addWindow, nullptr);
    BasicWindow* add = WindowOf(addWindow);
    // The name is one that is already saved, so the save replaces its password rather than adding
    // a second account.
    TypeOn(add, L"edit_account", L"alice");
    TypeOn(add, L"edit_password", L"n3w-s3cret");
    ClickOn(add, L"btn_save");
    ASSERT_TRUE(WaitFor([addWindow] { return !::IsWindow(addWindow); }));
    const auto accounts = BankAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.at(L"alice"), L"n3w-s3cret");
    ASSERT_TRUE(WaitFor([] { return P().link->Fills().size() == 1; }));
    EXPECT_EQ(P().link->Fills().front().password, "n3w-s3cret");
}

// The native window of a skin's edit (it exists once the edit was clicked or typed into).
HWND NativeEdit(BasicWindow* window, const wchar_t* name) {
    // The name is copied so the lambda owns it while it runs on the panel's thread.
    std::wstring control = name;
    return OnPanelGet<HWND>([window, control] {
        auto* edit = duitest::Find<CEditUI>(*window->GetPaintManagerUI(), control.c_str());
        // Returns null when the edit is missing or has no native window yet, which the callers
        // assert against.
        return edit ? edit->GetNativeWindow() : HWND{};
    });
}

// Keys pressed in the editors go through the panel thread's loops as a person's do: Enter in the
// edit window's password saves; in the add window it does nothing, and Escape then closes it.
TEST_F(SidePanelTest, EnterSavesInTheEditWindowAndDoesNothingInTheAddWindow) {
    SaveBankAccount("B", "pb");
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelPage() == FloatWndMgr::kPageSupport; }));

    AnnounceFromAnotherThread(BL_NOTIFY_ADD_ACCOUNT, L"");
    HWND addWindow = WaitForWindowOfClass(L"FloatFillWnd");
    ASSERT_NE(addWindow, nullptr);
    BasicWindow* add = WindowOf(addWindow);
    const std::string before = FileText();
    HWND native = nullptr;
    // Enter goes to each field's own native window while that field has the focus, so each field's
    // key handling is exercised in turn.
    for (auto [field, typed] :
         {std::pair{L"edit_account", L"carol"}, std::pair{L"edit_password", L"pa55word"}}) {
        TypeOn(add, field, typed);
        native = NativeEdit(add, field);  // the field's window while it has the focus
        ASSERT_NE(native, nullptr) << field;
        nqx::test::PostKey(VK_RETURN, native);
    }
    // The Escape goes to the password field, the last to have the focus.
    nqx::test::PostKey(VK_ESCAPE, native);
    ASSERT_TRUE(WaitFor([addWindow] { return !::IsWindow(addWindow); }));
    // Neither Enter saved anything, and nothing was filled.
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(P().link->Fills().empty());

    AnnounceFromAnotherThread(BL_NOTIFY_EDIT_ACCOUNT, L"B");
    HWND editWindow = WaitForWindowOfClass(L"FloatEditWnd");
    ASSERT_NE(editWindow, nullptr);
    BasicWindow* edit = WindowOf(editWindow);
    TypeOn(edit, L"edit_password", L"n3w-pass");
    // In the edit window, Enter in the password field saves, and the window closes.
    nqx::test::PostKey(VK_RETURN, NativeEdit(edit, L"edit_password"));
    ASSERT_TRUE(WaitFor([editWindow] { return !::IsWindow(editWindow); }));
    EXPECT_EQ(BankAccounts()[L"B"], L"n3w-pass");
}

// Escape on the panel itself leaves it beside the browser: it is the session's only panel.
TEST_F(SidePanelTest, EscapeOnThePanelLeavesItThere) {
    ASSERT_TRUE(OpenPage(kBankPage));
    ASSERT_TRUE(WaitFor([this] { return PanelShown() && PanelPage() == FloatWndMgr::kPageNoAccount; }));
    HWND panel = P().manager->GetHWND();
    // The key is posted, so it waits in the panel thread's queue.
    nqx::test::PostKey(VK_ESCAPE, panel);
    // Each round on the panel's thread runs after what was queued before it: the key, then what
    // the key queued in its turn.
    for (int round = 0; round < 2; ++round) OnPanelGet<bool>([] { return true; });
    EXPECT_TRUE(::IsWindow(panel));
    EXPECT_TRUE(PanelShown());
}

}  // namespace
}  // namespace panel_test
