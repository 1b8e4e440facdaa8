// The quick-login page in a host window on the test display, over a site store whose accounts the
// virtual token encrypts: its lists, opening sites, the hint, the account dialogs and the my-sites
// popup, driven with mouse messages and real pointer moves.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "flash_login_dialogs.h"
#include "flash_login_wnd.h"
#include "host_dialogs.h"
#include "message_pump.h"
#include "my_flash_login_wnd.h"
#include "popup_fixture.h"
#include "quick_login_fixture.h"
#include "quick_login_globals.h"
#include "bho_builds.h"
#include "repair_button_host.h"
#include "test_driver.h"
#include "test_registry.h"
#include "win/handles.h"

namespace quicklogin_test {
namespace {

using namespace DuiLib;

// The window class of the page's wait box.
constexpr wchar_t kWaitBoxClass[] = L"PopupMsg_UIAutoHoveringMsg";

// A window of this process's DuiLib objects by its class name, as BasicWindow.
BasicWindow* WindowOfClass(const wchar_t* className) {
    HWND hwnd = ::FindWindowW(className, nullptr);
    if (!hwnd) return nullptr;
    return static_cast<BasicWindow*>(static_cast<CWindowWnd*>(::GetPropW(hwnd, L"DuiLib.CWindowWnd")));
}

std::vector<CControlUI*> Items(CContainerUI* layout) {
    std::vector<CControlUI*> items;
    for (int i = 0; layout && i < layout->GetCount(); ++i) items.push_back(layout->GetItemAt(i));
    return items;
}

// The site buttons of a layout (the icons beside them left out), in order.
std::vector<CButtonUI*> SiteButtons(CContainerUI* layout) {
    std::vector<CButtonUI*> buttons;
    for (CControlUI* item : Items(layout)) {
        if (std::wstring_view(item->GetClass()) == L"ButtonUI")
            buttons.push_back(static_cast<CButtonUI*>(item));
    }
    return buttons;
}

// Moves the real pointer to a point of a window's client area and lets the window see it.
void PointAt(HWND window, POINT client) {
    ::ClientToScreen(window, &client);
    ::SetCursorPos(client.x, client.y);
    nqx::test::PumpMessagesFor(250);
}
POINT Middle(const RECT& rc) {
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

class QuickLoginWindowTest : public QuickLoginTest {
protected:
    ~QuickLoginWindowTest() override {
        if (page_) {
            page_->Unsubclass();
            page_.reset();
        }
        g_pFlashLoginWnd = nullptr;
        if (parent_) ::DestroyWindow(parent_);
    }

    // The page as its host shows it, with a cloud that has nothing newer unless one is given.
    void OpenPage(nqx::quicklogin::RecommendSource source = {}) {
        if (!source.ask) {
            source.ask = [](const char*, const char*, char*, int32_t* version) {
                *version = 0;
                return uint32_t{NQLCOMM_CLOUD_OK};
            };
        }
        if (!source.download)
            source.download = [](const char*, const wchar_t*) {
                return uint32_t{NQLCOMM_CLOUD_NO_CONNECTION};
            };
        nqx::quicklogin::SetRecommendSourceForTesting(source);
        parent_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 40, 40, 900, 460, nullptr,
                                    nullptr, nullptr, nullptr);
        placeholder_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 900, 460, parent_,
                                         nullptr, nullptr, nullptr);
        g_bClientReady = false;
        // The real pointer waits outside the page until a test moves it.
        ::SetCursorPos(1100, 700);
        page_ = std::make_unique<FlashLoginWnd>(token_);
        g_pFlashLoginWnd = page_.get();
        page_->SubclassWindow(placeholder_);
        ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return page_->IsReady() && g_bClientReady; }, 15000));
        // The wait box has gone and the page takes input again; the refresh click follows.
        ASSERT_TRUE(nqx::test::PumpMessagesUntil(
            [&] { return !::FindWindowW(kWaitBoxClass, nullptr) && ::IsWindowEnabled(parent_); }, 5000));
        // The saved sites come with the refresh button's click a moment after the lists.
        std::vector<tagMY_SITE> saved;
        store_.GetMySites(saved, true, kAccountFile);
        nqx::test::PumpMessagesUntil([&] { return page_->MySites().size() == saved.size(); }, 3000);
        nqx::test::PumpMessagesFor(300);
        ASSERT_EQ(page_->MySites().size(), saved.size()) << AccountText();
        duitest::Layout(pm());
    }
    CPaintManagerUI& pm() { return page_->PaintManager(); }
    CContainerUI* Layout(const wchar_t* name) {
        return static_cast<CContainerUI*>(duitest::Find(pm(), name));
    }
    CButtonUI* SavedSite(const std::wstring& url) {
        for (CButtonUI* b : SiteButtons(Layout(L"H_FlashLayout")))
            if (b->GetName() == url.c_str()) return b;
        return nullptr;
    }
    void Hover(CControlUI* control) {
        ASSERT_NE(control, nullptr);
        duitest::Layout(pm());
        const POINT at = Middle(control->GetPos());
        ::SendMessageW(pm().GetPaintWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        nqx::test::PumpMessagesFor(100);
    }
    bool HintShown() { return page_->GetHintWnd() && ::IsWindowVisible(page_->GetHintWnd()->GetHWND()); }
    std::map<std::wstring, std::wstring> Accounts(const std::string& url) {
        std::map<std::wstring, std::wstring> accounts;
        store_.ReadAccounts(device_, accounts, kAccountFile, url);
        return accounts;
    }

    HWND parent_ = nullptr;
    HWND placeholder_ = nullptr;
    std::unique_ptr<FlashLoginWnd> page_;
};

TEST_F(QuickLoginWindowTest, ListsSavedSitesMostVisitedFirstAndTheRecommendedGroups) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 5);
    SaveSite("https://www.beta.org/login", "乙站点的一个很长的名字", "bob", "pb", 1);
    SaveSite("https://www.mail2.com/login", "丙站", "carol", "pc", 3);
    OpenPage();

    std::vector<std::wstring> names, texts;
    for (CButtonUI* b : SiteButtons(Layout(L"H_FlashLayout"))) {
        names.push_back(b->GetName().GetData());
        texts.push_back(b->GetText().GetData());
        EXPECT_EQ(b->GetUserData(), L"special");
    }
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"https://www.alpha.com/login", L"https://www.mail2.com/login",
                                         L"https://www.beta.org/login"}));
    EXPECT_EQ(texts[2], L"乙站点的一个\n很长的名...");  // the shipped layout: six units, then four
    EXPECT_EQ(Layout(L"vLayout_myLogin")->GetFixedHeight(), 46);
    EXPECT_EQ(Layout(L"H_FlashLayout")->GetFixedHeight(), 50);
    EXPECT_EQ(page_->SectionHeight(), 100);
    // A saved site at a recommended address carries that site's icon.
    auto* icon = static_cast<CButtonUI*>(Items(Layout(L"H_FlashLayout"))[2]);
    EXPECT_EQ(icon->GetName(), L"https://www.mail2.com/login");
    EXPECT_EQ(std::wstring(icon->GetNormalImage()), L"mail.png");

    std::vector<std::wstring> options;
    for (CControlUI* item : Items(Layout(L"LeftLayout")))
        if (std::wstring_view(item->GetClass()) == L"OptionUI") options.push_back(item->GetText().GetData());
    EXPECT_EQ(options, (std::vector<std::wstring>{L"我的快登", L"系统推荐", L"邮箱", L"购物"}));

    std::vector<std::wstring> recommended;
    for (CButtonUI* b : SiteButtons(Layout(L"H_SysLayout")))
        if (!b->GetUserData().IsEmpty()) recommended.push_back(b->GetUserData().GetData());
    ASSERT_EQ(recommended.size(), 8u);
    EXPECT_EQ(recommended[0], L"https://www.mail1.com/login");
    EXPECT_EQ(recommended[7], L"https://www.shop.net/member/login");
    // Seven sites take two rows: the next group's label stands one row below the second.
    CControlUI* shopping = duitest::Find(pm(), L"购物");
    ASSERT_NE(shopping, nullptr);
    EXPECT_EQ(shopping->GetFixedXY().cy, page_->Layout().SyslabelMin.cy * 6);
    duitest::Screenshot(L"quick_login_page");
}

// Scrolled to its end, the pane shows the back-to-top button whole, inside its visible part.
TEST_F(QuickLoginWindowTest, TheBackToTopButtonIsWholeAtTheEndOfTheScroll) {
    OpenPage();
    CContainerUI* pane = Layout(L"V_ScrollBar");
    ASSERT_NE(pane, nullptr);
    pane->SetScrollPos({0, 100000});
    duitest::Layout(pm());
    ASSERT_GT(pane->GetScrollPos().cy, 0) << "the pane does not scroll";
    const RECT top = duitest::Find(pm(), L"top_show")->GetPos();
    const RECT view = pane->GetPos();
    const RECT inset = pane->GetInset();
    EXPECT_GE(top.top, view.top + inset.top);
    EXPECT_LE(top.bottom, view.bottom - inset.bottom) << "cut at the pane's lower edge";
    ::InvalidateRect(pm().GetPaintWindow(), nullptr, FALSE);
    nqx::test::PumpMessagesFor(200);
    duitest::Screenshot(L"quick_login_scrolled_to_end");
}

TEST_F(QuickLoginWindowTest, WithoutSavedSitesTheSectionShowsItsEmptyState) {
    OpenPage();
    EXPECT_TRUE(Items(Layout(L"H_FlashLayout")).empty());
    EXPECT_EQ(Layout(L"vLayout_myLogin")->GetFixedHeight(), 180);
    EXPECT_EQ(Layout(L"H_FlashLayout")->GetFixedHeight(), 0);
    EXPECT_TRUE(duitest::Find(pm(), L"l_noSites")->IsVisible());
    duitest::Screenshot(L"quick_login_empty");
}

// The page follows the account file whoever changes it: here a store of its own over the same
// folder, as the side panel's save or another process makes the change, and no refresh click.
TEST_F(QuickLoginWindowTest, SavedSitesFollowTheStoreWithoutARefresh) {
    OpenPage();
    ASSERT_TRUE(duitest::Find(pm(), L"l_noSites")->IsVisible());
    CSiteStore elsewhere(data_.wide(), app_.wide());
    ASSERT_TRUE(elsewhere.WriteWebSite(device_, {{"PPPP_pwd", "pa"}, {"TTTT_user", "alice"}}, kBareFile,
                                       "https://www.mail1.com/login", "示例邮箱"));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return page_->MySites().size() == 1; }, 5000));
    EXPECT_FALSE(duitest::Find(pm(), L"l_noSites")->IsVisible());
    EXPECT_NE(SavedSite(L"https://www.mail1.com/login"), nullptr);
    duitest::Screenshot(L"quick_login_after_save");
    // A second site, then the first deleted: each shows in turn.
    ASSERT_TRUE(elsewhere.WriteWebSite(device_, {{"PPPP_pwd", "pb"}, {"TTTT_user", "bob"}}, kBareFile,
                                       "https://www.beta.org/login", "乙站"));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return page_->MySites().size() == 2; }, 5000));
    ASSERT_TRUE(elsewhere.DeleteWebSite(kAccountFile, "https://www.mail1.com/login"));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return page_->MySites().size() == 1; }, 5000));
    EXPECT_EQ(SavedSite(L"https://www.mail1.com/login"), nullptr);
    EXPECT_NE(SavedSite(L"https://www.beta.org/login"), nullptr);
}

// Each index entry scrolls to its section from wherever the pane stands, and stays the selected
// entry even where the pane stops short of its section (the last group).
TEST_F(QuickLoginWindowTest, TheIndexScrollsToItsSectionFromAnyPosition) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 1);
    OpenPage();
    auto* pane = static_cast<CContainerUI*>(duitest::Find(pm(), L"V_ScrollBar"));
    ASSERT_NE(pane, nullptr);
    ASSERT_GT(pane->GetScrollRange().cy, 0);
    std::map<std::wstring, COptionUI*> index;
    for (CControlUI* item : Items(Layout(L"LeftLayout")))
        if (auto* option = static_cast<COptionUI*>(item->GetInterface(L"Option")))
            index[option->GetText().GetData()] = option;
    ASSERT_EQ(index.size(), 4u);
    const auto selected = [&] {
        for (const auto& [text, option] : index)
            if (option->IsSelected()) return text;
        return std::wstring();
    };

    duitest::Click(pm(), index.at(L"购物"));
    EXPECT_GT(pane->GetScrollPos().cy, 0);
    EXPECT_EQ(selected(), L"购物");

    // A little scroll by the user: the index follows it back to the first section.
    pane->SetScrollPos({0, 10});
    EXPECT_EQ(selected(), L"我的快登");
    duitest::Click(pm(), index.at(L"我的快登"));
    EXPECT_EQ(pane->GetScrollPos().cy, 0);
    EXPECT_EQ(selected(), L"我的快登");

    pane->SetScrollPos({0, 10});
    duitest::Click(pm(), index.at(L"邮箱"));
    const int mail = pane->GetScrollPos().cy;
    EXPECT_GT(mail, 10);
    EXPECT_EQ(selected(), L"邮箱");
    duitest::Click(pm(), index.at(L"购物"));
    EXPECT_GE(pane->GetScrollPos().cy, mail);
    EXPECT_EQ(selected(), L"购物");
}

TEST_F(QuickLoginWindowTest, OpeningASiteStartsTheBrowserWithTheQuotedAddressOnly) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 2);
    SaveSite("file:///C:/Windows/system32/calc.exe", "坏站", "mallory", "pm", 1);
    OpenPage();

    ASSERT_TRUE(duitest::Click(pm(), SavedSite(L"https://www.alpha.com/login")));
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_EQ(Starts()[0].program, L"iexplore.exe");
    EXPECT_EQ(Starts()[0].parameters, L"\"https://www.alpha.com/login\"");
    EXPECT_NE(AccountText().find("name=\"https://www.alpha.com/login\" title=\"甲站\" time=\"3\""),
              std::string::npos)
        << AccountText();

    ASSERT_TRUE(duitest::Click(pm(), SavedSite(L"file:///C:/Windows/system32/calc.exe")));
    EXPECT_EQ(Starts().size(), 1u);  // not a web address: nothing is started

    CButtonUI* shop = nullptr;
    for (CButtonUI* b : SiteButtons(Layout(L"H_SysLayout")))
        if (b->GetText() == L"示例商城") shop = b;
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(duitest::Click(pm(), shop));
    ASSERT_EQ(Starts().size(), 2u);
    EXPECT_EQ(Starts()[1].parameters, L"\"https://www.shop.net/member/login\"");
}

TEST_F(QuickLoginWindowTest, TheHintAppearsOnASavedSiteAndGoesWhenThePointerLeavesTheSites) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 2);
    SaveSite("https://www.beta.org/login", "乙站", "bob", "pb", 1);
    OpenPage();
    CButtonUI* first = SavedSite(L"https://www.alpha.com/login");
    PointAt(pm().GetPaintWindow(), Middle(first->GetPos()));
    ASSERT_TRUE(HintShown());
    EXPECT_EQ(page_->GetHintWnd()->GetHoverLabel(), first);
    EXPECT_EQ(first->GetTextColor(), kSiteHotTextColor);
    // Beside the button's right edge, over its last pixels.
    RECT hint{};
    ::GetWindowRect(page_->GetHintWnd()->GetHWND(), &hint);
    POINT corner{first->GetPos().right, first->GetPos().top};
    ::ClientToScreen(pm().GetPaintWindow(), &corner);
    EXPECT_EQ(hint.left, corner.x - page_->Layout().Hint.xOffset);
    EXPECT_EQ(hint.right - hint.left, page_->Layout().Hint.cx);
    duitest::Screenshot(L"site_hint");

    // Onto the hint itself: the site button lies under it, so the hint stays.
    PointAt(pm().GetPaintWindow(), {first->GetPos().right - 10, first->GetPos().top + 10});
    EXPECT_TRUE(HintShown());
    // Onto the page beside the sites: it goes, and the site gets its normal colour back.
    PointAt(pm().GetPaintWindow(), {60, 400});
    EXPECT_FALSE(HintShown());
    EXPECT_EQ(first->GetTextColor(), kSiteTextColor);
    EXPECT_EQ(page_->GetHintWnd()->GetHoverLabel(), nullptr);
}

// A cloud that never answers the list check holds neither the page nor the main window: the check
// gives up after its time-out, the wait box closes and the page shows the list it has.
TEST_F(QuickLoginWindowTest, ACloudThatNeverAnswersDoesNotHoldThePage) {
    auto gate = std::make_shared<nqx::win::UniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    nqx::quicklogin::RecommendSource silent;
    silent.ask = [gate](const char*, const char*, char*, int32_t*) {
        ::WaitForSingleObject(gate->get(), INFINITE);
        return uint32_t{NQLCOMM_CLOUD_NO_CONNECTION};
    };
    ASSERT_NO_FATAL_FAILURE(OpenPage(silent));
    EXPECT_FALSE(SiteButtons(Layout(L"H_SysLayout")).empty());
    ::SetEvent(gate->get());
}

// The main window makes the page hidden at start, while it shows another page: the wait box must
// not stand over that page (its modal run would hold the whole main window and take the person's
// first clicks). It comes once the page is shown before the list is there, and goes with the list.
TEST_F(QuickLoginWindowTest, TheWaitBoxWaitsUntilThePageIsShown) {
    auto gate = std::make_shared<nqx::win::UniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    nqx::quicklogin::RecommendSource silent;
    silent.ask = [gate](const char*, const char*, char*, int32_t*) {
        ::WaitForSingleObject(gate->get(), INFINITE);
        return uint32_t{NQLCOMM_CLOUD_NO_CONNECTION};
    };
    silent.download = [](const char*, const wchar_t*) { return uint32_t{NQLCOMM_CLOUD_NO_CONNECTION}; };
    nqx::quicklogin::SetRecommendSourceForTesting(silent);
    parent_ =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 40, 40, 900, 460, nullptr, nullptr, nullptr, nullptr);
    placeholder_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 900, 460, parent_,
                                     nullptr, nullptr, nullptr);
    g_bClientReady = false;
    page_ = std::make_unique<FlashLoginWnd>(token_);
    g_pFlashLoginWnd = page_.get();
    page_->SubclassWindow(placeholder_);
    auto boxShown = [] {
        HWND box = ::FindWindowW(kWaitBoxClass, nullptr);
        return box && ::IsWindowVisible(box);
    };

    nqx::test::PumpMessagesFor(1000);
    EXPECT_FALSE(boxShown()) << "a wait box over a hidden page";
    EXPECT_TRUE(::IsWindowEnabled(parent_));
    ASSERT_FALSE(page_->IsReady());

    ::ShowWindow(parent_, SW_SHOWNA);
    EXPECT_TRUE(
        nqx::test::PumpMessagesUntil([&] { return boxShown() && !::IsWindowEnabled(parent_); }, 3000));
    ::SetEvent(gate->get());
    EXPECT_TRUE(nqx::test::PumpMessagesUntil(
        [&] { return page_->IsReady() && !boxShown() && ::IsWindowEnabled(parent_); }, 15000));
}

TEST_F(QuickLoginWindowTest, TheAccountDialogChangesAPasswordInTheStoresFile) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "old-a", 2);
    SaveSite("https://www.alpha.com/login", "甲站", "adam", "old-d", 0);
    OpenPage();
    Hover(SavedSite(L"https://www.alpha.com/login"));
    ASSERT_TRUE(HintShown());
    std::vector<std::wstring> rows;
    bool hintShownForEmpty = false;
    bool hintShownForUnsavable = false;
    std::wstring hintForUnsavable;
    std::map<std::wstring, std::wstring> passwordsAfterRefusal;
    bool hintShownForNotSaved = false;
    std::wstring hintForNotSaved;
    duitest::RunLater(
        [&] {
            BasicWindow* dialog = WindowOfClass(L"PopupMsg_FlashLoginEditDlg");
            ASSERT_NE(dialog, nullptr);
            CPaintManagerUI& dpm = *dialog->GetPaintManagerUI();
            duitest::Layout(dpm);
            auto* combo = duitest::Find<CComboUI>(dpm, L"cmb_Acount");
            for (int i = 0; i < combo->GetCount(); ++i)
                rows.push_back(combo->GetItemAt(i)->GetText().GetData());
            auto* password = duitest::Find<CEditUI>(dpm, L"edit_password");
            EXPECT_TRUE(password->IsPasswordMode());
            EXPECT_EQ(password->GetText(), L"old-d");  // the first account by name, "adam"
            EXPECT_EQ(duitest::Text(duitest::Find(dpm, L"l_title")), L"账号管理-甲站");
            duitest::Pump(400);
            popups_test::ScreenshotOfPopups(L"quick_login_edit");
            // Revealing toggles the mask and the button's picture.
            CControlUI* reveal = duitest::Find(dpm, L"btn_showPWD");
            duitest::Click(dpm, reveal);
            EXPECT_FALSE(password->IsPasswordMode());
            EXPECT_EQ(std::wstring(reveal->GetBkImage()), L"AppSkin_hidepassword.png");
            duitest::Click(dpm, reveal);
            EXPECT_TRUE(password->IsPasswordMode());
            EXPECT_EQ(std::wstring(reveal->GetBkImage()), L"AppSkin_showpassword.png");
            // An empty password is refused in place.
            password->SetText(L"");
            duitest::Click(dpm, duitest::Find(dpm, L"btn_save"));
            hintShownForEmpty = duitest::Find(dpm, L"l_hintPwd")->IsVisible();
            ASSERT_NE(WindowOfClass(L"PopupMsg_FlashLoginEditDlg"), nullptr);
            // So is one the account file cannot hold (no GBK form): it would be saved as empty.
            duitest::Find(dpm, L"l_hintPwd")->SetVisible(false);
            password->SetText(L"p\U0001F511w");
            duitest::Click(dpm, duitest::Find(dpm, L"btn_save"));
            hintForUnsavable = duitest::Text(duitest::Find(dpm, L"l_hintPwd"));
            hintShownForUnsavable = duitest::Find(dpm, L"l_hintPwd")->IsVisible();
            passwordsAfterRefusal = Accounts("https://www.alpha.com/login");
            ASSERT_NE(WindowOfClass(L"PopupMsg_FlashLoginEditDlg"), nullptr);
            // A change the store does not take (the account deleted meanwhile by another window)
            // is said in place, and the dialog stays.
            duitest::Find(dpm, L"l_hintPwd")->SetVisible(false);
            ASSERT_TRUE(store_.DeleteAccount(device_, kAccountFile, "https://www.alpha.com/login", "alice"));
            auto* accounts = duitest::Find<CComboUI>(dpm, L"cmb_Acount");
            accounts->SelectItem(1, false);
            password->SetText(L"lost-secret");
            duitest::Click(dpm, duitest::Find(dpm, L"btn_save"));
            hintForNotSaved = duitest::Text(duitest::Find(dpm, L"l_hintPwd"));
            hintShownForNotSaved = duitest::Find(dpm, L"l_hintPwd")->IsVisible();
            ASSERT_NE(WindowOfClass(L"PopupMsg_FlashLoginEditDlg"), nullptr);
            accounts->SelectItem(0, false);
            password->SetText(L"new-secret");
            duitest::Click(dpm, duitest::Find(dpm, L"btn_save"));
        },
        300);
    ASSERT_TRUE(duitest::Click(*page_->GetHintWnd()->GetPaintManagerUI(), page_->GetHintWnd()->EditOption()));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"adam", L"alice"}));
    EXPECT_TRUE(hintShownForEmpty);
    EXPECT_TRUE(hintShownForUnsavable);
    EXPECT_EQ(hintForUnsavable, L"密码含有无法保存的字符");
    EXPECT_EQ(passwordsAfterRefusal.at(L"adam"), L"old-d");
    EXPECT_TRUE(hintShownForNotSaved);
    EXPECT_EQ(hintForNotSaved, L"保存失败，密码没有更改");
    const auto accounts = Accounts("https://www.alpha.com/login");
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"adam", L"new-secret"}}));
    EXPECT_EQ(AccountText().find("new-secret"), std::string::npos);  // stored encrypted
    EXPECT_EQ(page_->GetHintWnd()->GetHoverLabel(), nullptr);
}

TEST_F(QuickLoginWindowTest, DeletingAnAccountAndASiteChangesTheFileOnlyWhenConfirmed) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 2);
    SaveSite("https://www.alpha.com/login", "甲站", "adam", "pd", 0);
    SaveSite("https://www.beta.org/login", "乙站", "bob", "pb", 1);
    OpenPage();
    std::wstring question;
    // The account dialog: delete "adam" (the selected first) after the confirmation.
    Hover(SavedSite(L"https://www.alpha.com/login"));
    duitest::RunLater(
        [&] {
            BasicWindow* dialog = WindowOfClass(L"PopupMsg_FlashLoginEditDlg");
            ASSERT_NE(dialog, nullptr);
            duitest::RunLater(
                [&] {
                    BasicWindow* confirm = WindowOfClass(L"PopupMsg_FlashLoginDelDlg");
                    ASSERT_NE(confirm, nullptr);
                    CPaintManagerUI& cpm = *confirm->GetPaintManagerUI();
                    duitest::Layout(cpm);
                    question = duitest::Text(duitest::Find(cpm, L"l_row1Info")) + L"|" +
                               duitest::Text(duitest::Find(cpm, L"l_row2Info"));
                    duitest::Pump(400);
                    popups_test::ScreenshotOfPopups(L"quick_login_delete_account");
                    duitest::Click(cpm, duitest::Find(cpm, L"btn_delete"));
                },
                300);
            duitest::Layout(*dialog->GetPaintManagerUI());
            duitest::Click(*dialog->GetPaintManagerUI(),
                           duitest::Find(*dialog->GetPaintManagerUI(), L"btn_del"));
        },
        300);
    ASSERT_TRUE(duitest::Click(*page_->GetHintWnd()->GetPaintManagerUI(), page_->GetHintWnd()->EditOption()));
    EXPECT_EQ(question, L"是否删除该账号？|");
    EXPECT_EQ(Accounts("https://www.alpha.com/login").count(L"adam"), 0u);
    EXPECT_EQ(Accounts("https://www.alpha.com/login").count(L"alice"), 1u);

    // The whole site from the hint: cancelled first, then confirmed.
    for (const wchar_t* answer : {L"btn_cancel", L"btn_delete"}) {
        const std::string before = AccountText();
        Hover(SavedSite(L"https://www.beta.org/login"));
        ASSERT_TRUE(HintShown());
        duitest::RunLater(
            [&] {
                BasicWindow* confirm = WindowOfClass(L"PopupMsg_FlashLoginDelDlg");
                ASSERT_NE(confirm, nullptr);
                CPaintManagerUI& cpm = *confirm->GetPaintManagerUI();
                duitest::Layout(cpm);
                question = duitest::Text(duitest::Find(cpm, L"l_row1Info")) + L"|" +
                           duitest::Text(duitest::Find(cpm, L"l_row2Info"));
                duitest::Click(cpm, duitest::Find(cpm, answer));
            },
            300);
        ASSERT_TRUE(
            duitest::Click(*page_->GetHintWnd()->GetPaintManagerUI(), page_->GetHintWnd()->DeleteOption()));
        EXPECT_EQ(question, L"将删除网站中所有账号信息|是否删除？");
        if (std::wstring_view(answer) == L"btn_cancel") {
            EXPECT_EQ(AccountText(), before);
            EXPECT_NE(SavedSite(L"https://www.beta.org/login"), nullptr);
        } else {
            EXPECT_EQ(AccountText().find("beta.org"), std::string::npos);
            EXPECT_EQ(SavedSite(L"https://www.beta.org/login"), nullptr);
        }
    }
}

TEST_F(QuickLoginWindowTest, MoreThanNineteenSitesOpenTheMySitesPopupWithAllOfThem) {
    for (int i = 0; i < 21; ++i) {
        SaveSite("https://www.s" + std::to_string(i) + ".com/", "站点" + std::to_string(i), "u", "p", i);
    }
    OpenPage();
    auto buttons = SiteButtons(Layout(L"H_FlashLayout"));
    ASSERT_EQ(buttons.size(), 20u);
    EXPECT_EQ(buttons[0]->GetName(), L"https://www.s20.com/");
    EXPECT_EQ(buttons[19]->GetText(), L"更多...");
    EXPECT_EQ(page_->SectionHeight(), 250);
    size_t popupSites = 0;
    std::wstring firstInPopup;
    bool popupHint = false;
    duitest::RunLater(
        [&] {
            auto* popup = static_cast<MyFlashLoginWnd*>(WindowOfClass(L"PopupMsg_MyFlashLoginWnd"));
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(g_pMyFlashLoginWnd, popup);
            duitest::Layout(popup->PaintManager());
            auto sites = SiteButtons(popup->SiteLayout());
            popupSites = sites.size();
            firstInPopup = sites[0]->GetName().GetData();
            // Seven sites make a second row: the sixth starts it at the left.
            EXPECT_EQ(sites[5]->GetFixedXY().cx, sites[0]->GetFixedXY().cx);
            EXPECT_EQ(sites[5]->GetFixedXY().cy, page_->Layout().MoreBtn.value2);
            duitest::Pump(400);
            popups_test::ScreenshotOfPopups(L"my_sites");
            PointAt(popup->PaintManager().GetPaintWindow(), Middle(sites[1]->GetPos()));
            popupHint = popup->GetHintWnd() && ::IsWindowVisible(popup->GetHintWnd()->GetHWND());
            duitest::Pump(300);
            popups_test::ScreenshotOfPopups(L"my_sites_hint");
            duitest::Click(popup->PaintManager(), duitest::Find(popup->PaintManager(), L"opt_close"));
        },
        300);
    ASSERT_TRUE(duitest::Click(pm(), buttons[19]));
    EXPECT_EQ(popupSites, 21u);
    EXPECT_EQ(firstInPopup, L"https://www.s20.com/");
    EXPECT_TRUE(popupHint);
    EXPECT_EQ(g_pMyFlashLoginWnd, nullptr);
    EXPECT_FALSE(g_bMySitesActive);
    EXPECT_EQ(::FindWindowW(L"PopupMsg_MyFlashLoginWnd", nullptr), nullptr);
}

// The popup's sites follow the account file while it is open, as the page's do.
TEST_F(QuickLoginWindowTest, TheMySitesPopupFollowsTheStoreWhileOpen) {
    for (int i = 0; i < 20; ++i) {
        SaveSite("https://www.s" + std::to_string(i) + ".com/", "站点" + std::to_string(i), "u", "p", i);
    }
    OpenPage();
    auto buttons = SiteButtons(Layout(L"H_FlashLayout"));
    ASSERT_EQ(buttons.size(), 20u);
    bool added = false, deleted = false;
    duitest::RunLater(
        [&] {
            auto* popup = static_cast<MyFlashLoginWnd*>(WindowOfClass(L"PopupMsg_MyFlashLoginWnd"));
            ASSERT_NE(popup, nullptr);
            CSiteStore elsewhere(data_.wide(), app_.wide());
            EXPECT_TRUE(elsewhere.WriteWebSite(device_, {{"PPPP_pwd", "pb"}, {"TTTT_user", "bob"}}, kBareFile,
                                               "https://www.beta.org/login", "乙站"));
            added = nqx::test::PumpMessagesUntil([&] { return popup->Sites().size() == 21; }, 5000);
            EXPECT_TRUE(elsewhere.DeleteWebSite(kAccountFile, "https://www.s3.com/"));
            deleted = nqx::test::PumpMessagesUntil([&] { return popup->Sites().size() == 20; }, 5000);
            duitest::Layout(popup->PaintManager());
            std::vector<std::wstring> names;
            for (auto* site : SiteButtons(popup->SiteLayout())) names.push_back(site->GetName().GetData());
            EXPECT_NE(std::find(names.begin(), names.end(), L"https://www.beta.org/login"), names.end());
            EXPECT_EQ(std::find(names.begin(), names.end(), L"https://www.s3.com/"), names.end());
            duitest::Click(popup->PaintManager(), duitest::Find(popup->PaintManager(), L"opt_close"));
        },
        300);
    ASSERT_TRUE(duitest::Click(pm(), buttons[19]));
    EXPECT_TRUE(added) << "a site saved elsewhere did not show";
    EXPECT_TRUE(deleted) << "a site deleted elsewhere still showed";
}

TEST_F(QuickLoginWindowTest, NotificationsOfOtherSubjectsAreIgnoredAndADeletedFileEmptiesTheList) {
    SaveSite("https://www.alpha.com/login", "甲站", "alice", "pa", 1);
    OpenPage();
    ASSERT_EQ(page_->MySites().size(), 1u);
    UISubject::Instance()->Attach(page_.get());
    UISubject::Instance()->Notify(BL_NOTIFY_USER_FILE_DELETED, 0, 0, -1);
    UISubject::Instance()->Detach(page_.get());
    EXPECT_EQ(page_->MySites().size(), 1u);
    EXPECT_TRUE(store_.DeleteUserFile(kAccountFile));
    nqx::test::PumpMessagesFor(600);
    EXPECT_TRUE(page_->MySites().empty());
    EXPECT_TRUE(Items(Layout(L"H_FlashLayout")).empty());
}

// ---- The browser helper's repair button ---------------------------------------------------------

// Starts nothing: holds the repair's wait thread until the test opens the gate, then refuses as a
// user declining the elevation prompt would.
class GatedStarter final : public nqx::bho::ElevatedStarter {
public:
    GatedStarter() : gate_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    nqx::win::UniqueHandle Start(const std::wstring& program, DWORD* error) override {
        programs.push_back(program);
        started = true;
        ::WaitForSingleObject(gate_.get(), 30000);
        *error = ERROR_CANCELLED;
        returned = true;
        return {};
    }
    void Open() { ::SetEvent(gate_.get()); }

    std::vector<std::wstring> programs;  // written before `started`
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};

private:
    nqx::win::UniqueHandle gate_;
};

struct ShownBox {
    std::wstring title;
    std::wstring text;
    bool onTestThread = false;
    bool repairEnabled = false;
};

class QuickLoginRepairTest : public QuickLoginWindowTest {
protected:
    QuickLoginRepairTest() {
        std::filesystem::create_directories(client_ / "AccessoryFile" / "x86");
        std::filesystem::create_directories(client_ / "AccessoryFile" / "x64");
        nqx::test::WriteFileBytes(client_ / "AccessoryFile" / "x86" / "NQX_BHO.dll", "x86");
        nqx::test::WriteFileBytes(client_ / "AccessoryFile" / "x64" / "NQX_BHO.dll", "x64");
        std::filesystem::create_directories(client_ / "x86");
        std::filesystem::create_directories(client_ / "x64");
        nqx::quicklogin::SetRepairSetupForTesting([this] {
            if (::GetCurrentThreadId() != testThread_) {
                checkThread_ = ::GetCurrentThreadId();
                if (holdCheck_) ::WaitForSingleObject(checkGate_.get(), 30000);
            }
            ++setups_;
            return Setup();
        });
    }
    ~QuickLoginRepairTest() override {
        ClosePage();
        // A check still held by a test goes on now.
        ::SetEvent(checkGate_.get());
        // A wait thread still held by a test ends now.
        starter_->Open();
        nqx::test::PumpMessagesUntil([&] { return !starter_->started || starter_->returned; }, 5000);
        nqx::quicklogin::SetRepairSetupForTesting({});
    }

    nqx::bho::RepairSetup Setup() const {
        nqx::bho::RepairSetup setup;
        setup.folder = client_.wide() + L"\\";
        setup.registry = registry_->base();
        setup.sixtyFourBitWindows = true;
        setup.runAsAdmin = runAsAdmin_;
        setup.starter = starter_;
        setup.fixBhoWaitMs = 1000;
        return setup;
    }

    // The page once its registration check has answered.
    void OpenCheckedPage() {
        checkThread_ = 0;
        ASSERT_NO_FATAL_FAILURE(OpenPage());
        ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return checkThread_ != 0; }, 5000))
            << "the check runs off the page's thread";
        nqx::test::PumpMessagesFor(300);
        duitest::Layout(pm());
    }
    void ClosePage() {
        if (page_) {
            page_->Unsubclass();
            page_.reset();
        }
        g_pFlashLoginWnd = nullptr;
        if (parent_) ::DestroyWindow(parent_);
        parent_ = nullptr;
    }
    CControlUI* RepairButton() { return duitest::Find(pm(), L"btn_repair"); }
    // A press and release of the real left button over the control, as a person clicks.
    void ClickWithThePointer(CControlUI* control) {
        duitest::Layout(pm());
        PointAt(pm().GetPaintWindow(), Middle(control->GetPos()));
        INPUT press[2] = {};
        press[0].type = press[1].type = INPUT_MOUSE;
        press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(2, press, sizeof(INPUT));
        nqx::test::PumpMessagesFor(300);
    }

    // Answers the message boxes of the page as they come, up to `count`: records each and presses OK.
    void AnswerBoxes(size_t count) {
        const DWORD testThread = ::GetCurrentThreadId();
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [this, count, testThread, poll](int left) {
            HWND hwnd = ::FindWindowW(L"PopupMsg_UIMsgbox", nullptr);
            if (hwnd && ::IsWindowVisible(hwnd) && !answered_.count(hwnd)) {
                answered_.insert(hwnd);
                BasicWindow* box = WindowOfClass(L"PopupMsg_UIMsgbox");
                CPaintManagerUI& bpm = *box->GetPaintManagerUI();
                ShownBox shown;
                shown.title = duitest::Text(duitest::Find(bpm, L"l_title"));
                shown.text = duitest::Text(duitest::Find(bpm, L"l_Info"));
                shown.onTestThread = ::GetWindowThreadProcessId(hwnd, nullptr) == testThread;
                shown.repairEnabled = page_ && RepairButton()->IsEnabled();
                boxes_.push_back(shown);
                if (boxes_.size() == 1 && screenshotHint_) {
                    duitest::Pump(300);
                    popups_test::ScreenshotOfPopups(L"quick_login_repair_hint");
                }
                duitest::Click(bpm, duitest::Find(bpm, L"btn_OK"));
            }
            if (boxes_.size() < count && left > 0)
                duitest::RunLater([poll, left] { (*poll)(left - 1); }, 100);
        };
        duitest::RunLater([poll] { (*poll)(150); }, 100);
    }

    nqx::test::TempFolder client_;
    std::unique_ptr<nqx::bho::test::TestRegistry> registry_ =
        std::make_unique<nqx::bho::test::TestRegistry>();
    bool runAsAdmin_ = false;
    std::shared_ptr<GatedStarter> starter_ = std::make_shared<GatedStarter>();
    const DWORD testThread_ = ::GetCurrentThreadId();
    std::atomic<DWORD> checkThread_{0};   // the last setup asked for off the page's thread
    std::atomic<bool> holdCheck_{false};  // the check waits for checkGate_ before it reads
    nqx::win::UniqueHandle checkGate_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<int> setups_{0};
    std::set<HWND> answered_;
    std::vector<ShownBox> boxes_;
    bool screenshotHint_ = false;
};

TEST_F(QuickLoginRepairTest, TheButtonShowsOnlyWhenTheHelperIsNotRegistered) {
    struct Case {
        const char* name;
        bool keys;
        bool builds;
        bool shown;
    };
    const Case cases[] = {{"keys and builds", true, true, false},
                          {"nothing", false, false, true},
                          {"keys without the builds", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_ = std::make_unique<nqx::bho::test::TestRegistry>();
        std::filesystem::remove(client_ / "x86" / "NQX_BHO.dll");
        std::filesystem::remove(client_ / "x64" / "NQX_BHO.dll");
        if (c.keys) {
            ASSERT_TRUE(nqx::bho::WriteBhoKeys(registry_->base(), client_.wide() + L"\\", true));
        }
        if (c.builds) nqx::bho::CopyMissingBhoBuilds(client_.wide() + L"\\");
        ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
        EXPECT_EQ(RepairButton()->IsVisible(), c.shown);
        EXPECT_TRUE(RepairButton()->IsEnabled());
        ClosePage();
    }
}

TEST_F(QuickLoginRepairTest, AnAdministratorsRepairWritesTheKeysAndShowsTheResult) {
    runAsAdmin_ = true;
    ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
    ASSERT_TRUE(RepairButton()->IsVisible());
    AnswerBoxes(2);
    ASSERT_TRUE(duitest::Click(pm(), RepairButton()));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].title, nqx::bho::kRepairTitle);
    EXPECT_EQ(boxes_[0].text, L"如有杀毒软件拦截，请选择允许或可信任！");
    EXPECT_EQ(boxes_[1].title, L"提示");
    EXPECT_EQ(boxes_[1].text, L"修复完成，请重新尝试快登！");
    EXPECT_TRUE(boxes_[1].repairEnabled) << "enabled again before the result shows";
    EXPECT_TRUE(nqx::bho::IsBhoRegistered(Setup()));
    EXPECT_FALSE(starter_->started);
    // The button stays until the page starts anew.
    EXPECT_TRUE(RepairButton()->IsVisible());
    EXPECT_TRUE(RepairButton()->IsEnabled());
}

TEST_F(QuickLoginRepairTest, AWaitingRepairShowsItsResultOnThePagesThread) {
    screenshotHint_ = true;
    ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
    ASSERT_TRUE(RepairButton()->IsVisible());
    popups_test::ScreenshotOfPopups(L"quick_login_repair_button");
    AnswerBoxes(1);
    ClickWithThePointer(RepairButton());
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return boxes_.size() == 1; }, 5000));
    EXPECT_EQ(boxes_[0].text, L"如有杀毒软件拦截，请选择允许或可信任！");
    // The click has returned: the wait thread holds FixBho's start, the button is off meanwhile.
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return starter_->started.load(); }, 5000));
    EXPECT_EQ(starter_->programs, std::vector<std::wstring>{client_.wide() + L"\\FixBho.exe"});
    nqx::test::PumpMessagesFor(200);
    EXPECT_FALSE(RepairButton()->IsEnabled());
    EXPECT_EQ(boxes_.size(), 1u);

    AnswerBoxes(2);
    starter_->Open();
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return boxes_.size() == 2; }, 10000));
    EXPECT_EQ(boxes_[1].title, L"提示");
    EXPECT_EQ(boxes_[1].text, L"修复失败，请重新修复！");
    EXPECT_TRUE(boxes_[1].onTestThread);
    EXPECT_TRUE(boxes_[1].repairEnabled);
    nqx::test::PumpMessagesFor(200);
    EXPECT_TRUE(RepairButton()->IsEnabled());
}

TEST_F(QuickLoginRepairTest, APageClosedDuringTheWaitDropsTheResult) {
    ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
    AnswerBoxes(1);
    ASSERT_TRUE(duitest::Click(pm(), RepairButton()));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return starter_->started.load(); }, 5000));
    const std::weak_ptr<nqx::quicklogin::RepairButtonHost> host = page_->RepairHostOfPage();
    ClosePage();
    EXPECT_FALSE(host.expired()) << "the wait thread still holds the page's side";
    starter_->Open();
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return starter_->returned.load(); }, 5000));
    // The result was dropped, not queued: once the wait thread is done, nothing holds the host.
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return host.expired(); }, 5000));
    nqx::test::PumpMessagesFor(300);
    EXPECT_EQ(::FindWindowW(L"PopupMsg_UIMsgbox", nullptr), nullptr);
    EXPECT_EQ(boxes_.size(), 1u);
    // A new page starts a check of its own and works as before.
    ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
    EXPECT_TRUE(RepairButton()->IsVisible());
    EXPECT_TRUE(RepairButton()->IsEnabled());
}

// The page goes while its registration check still runs: the check's answer is dropped with the
// page (nothing holds the page's side once the check is done), and a new page checks anew.
TEST_F(QuickLoginRepairTest, APageClosedDuringTheCheckDropsItsAnswer) {
    holdCheck_ = true;
    checkThread_ = 0;
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return checkThread_ != 0; }, 5000));
    const std::weak_ptr<nqx::quicklogin::RepairButtonHost> host = page_->RepairHostOfPage();
    ClosePage();
    EXPECT_FALSE(host.expired()) << "the check's answer is still to come";
    ::SetEvent(checkGate_.get());
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return host.expired(); }, 5000))
        << "the answer for the closed page was kept";

    holdCheck_ = false;
    ASSERT_NO_FATAL_FAILURE(OpenCheckedPage());
    EXPECT_TRUE(RepairButton()->IsVisible());
}

}  // namespace
}  // namespace quicklogin_test
