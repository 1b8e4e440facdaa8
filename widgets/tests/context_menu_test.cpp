// The nested context menu driven with the mouse and the keyboard: sub-menus open beside their items,
// a chosen item reaches the broadcaster's receivers by name and every menu closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NQLWidgets.h"
#include "test_driver.h"

using namespace DuiLib;

namespace {

struct Chosen {
    WPARAM what;
    std::wstring name;
};

class ClientReceiver : public ContextMenuReceiver {
public:
    ClientReceiver() { s_context_menu_observer.AddReceiver(this); }
    int Receive(ContextMenuParam param) override {
        log.push_back({param.wParam, param.name.GetData()});
        return 0;
    }
    std::vector<std::wstring> ChosenNames() const {
        std::vector<std::wstring> names;
        for (const Chosen& c : log)
            if (c.what == kContextMenuItemChosen && !c.name.empty()) names.push_back(c.name);
        return names;
    }
    std::vector<Chosen> log;
};

std::vector<CMenuWnd*> OpenMenus() {
    std::vector<CMenuWnd*> menus;
    ContextMenuObserver::Iterator it(s_context_menu_observer);
    while (auto* r = it.next())
        if (auto* m = dynamic_cast<CMenuWnd*>(r)) menus.push_back(m);
    return menus;
}

// A menu the test expects open, or a fresh empty manager when it is not (the test then fails on
// what it checks instead of crashing).
CPaintManagerUI& Pm(size_t depth) {
    static CPaintManagerUI none;
    auto menus = OpenMenus();
    return depth < menus.size() ? *menus[depth]->GetManager() : none;
}

HWND MenuWindow(size_t depth) {
    auto menus = OpenMenus();
    return depth < menus.size() ? menus[depth]->GetHWND() : NULL;
}

// Moves the mouse over the control's middle (a sub-menu it opens runs its loop inside this call).
void Hover(CPaintManagerUI& pm, const wchar_t* name) {
    pm.LayoutNow();
    CControlUI* c = pm.FindControl(name);
    ASSERT_NE(c, nullptr) << name;
    RECT rc = c->GetPos();
    ::SendMessageW(pm.GetPaintWindow(), WM_MOUSEMOVE, 0,
                   MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
}

RECT WindowRect(HWND hWnd) {
    RECT rc = {};
    ::GetWindowRect(hWnd, &rc);
    return rc;
}

class ContextMenu : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + L"res\\WidgetsTest");
        owner_ = ::CreateWindowExW(0, L"STATIC", L"menu owner", WS_POPUP | WS_VISIBLE, 40, 40, 300, 200, NULL,
                                   NULL, NULL, NULL);
        // Whatever goes wrong, the menus close and the test goes on (not a later test's menus).
        fallback_ = ::SetTimer(NULL, 0, 15000, [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(NULL, id);
            s_context_menu_observer.RBroadcast({kContextMenuItemChosen, NULL, L""});
        });
    }
    void TearDown() override {
        ::KillTimer(NULL, fallback_);
        EXPECT_TRUE(OpenMenus().empty());
        ::DestroyWindow(owner_);
    }
    void Open(POINT pt, CMenuWnd* menu = nullptr) {
        if (!menu) menu = new CMenuWnd(owner_);
        menu->Init(nullptr, nullptr, L"", L"WidgetsTest_Menu.xml", nullptr, pt);
    }
    HWND owner_ = NULL;
    UINT_PTR fallback_ = 0;
    ClientReceiver receiver_;
};

TEST_F(ContextMenu, MouseOpensTwoLevelsAndAClickReachesTheReceiverByName) {
    RECT top = {}, sub = {}, subsub = {};
    size_t openInside = 0;
    duitest::RunLater([&] {
        top = WindowRect(MenuWindow(0));
        duitest::RunLater([&] {
            ASSERT_EQ(OpenMenus().size(), 2u);
            sub = WindowRect(MenuWindow(1));
            duitest::RunLater([&] {
                openInside = OpenMenus().size();
                subsub = WindowRect(MenuWindow(2));
                Hover(Pm(2), L"menu_export_zip");
                duitest::Screenshot(L"context_menu_nested");
                duitest::Click(Pm(2), Pm(2).FindControl(L"menu_export_zip"));
            });
            Hover(Pm(1), L"menu_export_more");
        });
        Hover(Pm(0), L"menu_export");
    });
    Open({120, 120});
    EXPECT_EQ(openInside, 3u);
    EXPECT_EQ(receiver_.ChosenNames(), std::vector<std::wstring>{L"menu_export_zip"});
    // Each sub-menu opens at its owner's right edge, level with the item that opened it.
    EXPECT_EQ(top.left, 120);
    EXPECT_EQ(top.top, 120);
    EXPECT_EQ(sub.left, top.right);
    EXPECT_EQ(sub.top, top.top + 25);  // the second item
    EXPECT_EQ(subsub.left, sub.right);
    EXPECT_EQ(subsub.top, sub.top + 25);
}

TEST_F(ContextMenu, KeyboardOpensTheSubMenuAndReturnChoosesByName) {
    size_t openInside = 0;
    duitest::RunLater([&] {
        duitest::RunLater([&] {
            openInside = OpenMenus().size();
            duitest::PostKey(MenuWindow(1), VK_DOWN);
            duitest::PostKey(MenuWindow(1), VK_RETURN);
        });
        duitest::PostKey(MenuWindow(0), VK_DOWN);
        duitest::PostKey(MenuWindow(0), VK_DOWN);
        duitest::PostKey(MenuWindow(0), VK_RETURN);
    });
    Open({200, 160});
    EXPECT_EQ(openInside, 2u);
    EXPECT_EQ(receiver_.ChosenNames(), std::vector<std::wstring>{L"menu_export_csv"});
}

TEST_F(ContextMenu, EscapeClosesOnlyTheMenuWithTheFocusAndHoverClosesDeeperMenus) {
    size_t afterEscape = 0, afterHover = 0;
    duitest::RunLater([&] {
        duitest::RunLater([&] {
            duitest::PostKey(MenuWindow(1), VK_ESCAPE);
            duitest::RunLater(
                [&] {
                    afterEscape = OpenMenus().size();
                    duitest::RunLater([&] {
                        // Hovering a leaf of the top menu closes the sub-menu below it, not the menu.
                        duitest::RunLater(
                            [&] {
                                afterHover = OpenMenus().size();
                                duitest::PostKey(MenuWindow(0), VK_ESCAPE);
                            },
                            300);
                        Hover(Pm(0), L"menu_open");
                    });
                    Hover(Pm(0), L"menu_export");
                },
                300);
        });
        Hover(Pm(0), L"menu_export");
    });
    Open({200, 160});
    EXPECT_EQ(afterEscape, 1u);
    EXPECT_EQ(afterHover, 1u);
    EXPECT_TRUE(receiver_.ChosenNames().empty());
}

// A sub-menu's loop runs inside a handler of the menu above it. Every menu may close meanwhile (an
// item chosen, the focus found outside the menus): the menus above outlive that handler, and
// nothing of them is left open or touched once gone.
// The top menu as an application makes it, watched: how many of its message handlers were running
// when it was deleted. One: the handler whose end deletes it. More: it was deleted under a handler
// that then went on in freed memory.
int g_watchedHandlers = 0;
int g_watchedHandlersAtDelete = -1;

class WatchedMenu : public CMenuWnd {
public:
    using CMenuWnd::CMenuWnd;
    ~WatchedMenu() override { g_watchedHandlersAtDelete = g_watchedHandlers; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        ++g_watchedHandlers;
        const LRESULT lRes = CMenuWnd::HandleMessage(uMsg, wParam, lParam);
        --g_watchedHandlers;  // nothing of the object is touched here: it may be gone
        return lRes;
    }
};

TEST_F(ContextMenu, MenusClosingInsideASubMenusLoopOutliveTheirHandlers) {
    enum class Closing { kEscapeOnTheTopMenu, kTheTopMenu, kEveryMenu };
    struct Case {
        const char* what;
        Closing closing;
        size_t depth;  // of the sub-menu whose loop runs when the menus close
    } cases[] = {
        {"escape on the top menu", Closing::kEscapeOnTheTopMenu, 1},
        {"the top menu closed", Closing::kTheTopMenu, 2},
        {"every menu closed, as when the focus is outside them", Closing::kEveryMenu, 1},
        {"every menu closed two levels down", Closing::kEveryMenu, 2},
    };
    for (const Case& c : cases) {
        // A round's steps do nothing once it is over (its menus may close early).
        struct Round {
            bool over = false;
            size_t openInside = 0;
        };
        auto round = std::make_shared<Round>();
        auto close = [round, c] {
            if (round->over || OpenMenus().size() != c.depth + 1) return;
            round->openInside = OpenMenus().size();
            switch (c.closing) {
                case Closing::kEscapeOnTheTopMenu:
                    duitest::PostKey(MenuWindow(0), VK_ESCAPE);
                    break;
                case Closing::kTheTopMenu:
                    ::PostMessageW(MenuWindow(0), WM_CLOSE, 1, 0);
                    break;
                case Closing::kEveryMenu:
                    s_context_menu_observer.RBroadcast({kContextMenuItemChosen, MenuWindow(c.depth), L""});
                    break;
            }
        };
        duitest::RunLater([round, close, c] {
            if (round->over) return;
            duitest::RunLater([round, close, c] {
                if (round->over) return;
                if (c.depth == 1) return close();
                duitest::RunLater(close);
                Hover(Pm(1), L"menu_export_more");
            });
            Hover(Pm(0), L"menu_export");
        });
        g_watchedHandlersAtDelete = -1;
        Open({120, 120}, new WatchedMenu(owner_));
        round->over = true;
        EXPECT_EQ(round->openInside, c.depth + 1) << c.what;
        EXPECT_EQ(g_watchedHandlersAtDelete, 1) << c.what << ": deleted while a handler of its own still ran";
        EXPECT_TRUE(OpenMenus().empty()) << c.what;
        duitest::Pump(300);  // the round's steps still waiting run (and do nothing)
    }
    // The menus open and choose as before.
    duitest::RunLater([&] { duitest::Click(Pm(0), Pm(0).FindControl(L"menu_open")); });
    Open({120, 120});
    EXPECT_EQ(receiver_.ChosenNames(), std::vector<std::wstring>{L"menu_open"});
}

TEST_F(ContextMenu, ADisabledItemIgnoresClicksAndNearTheCornerTheMenuOpensLeftAndAbove) {
    RECT work = WorkAreaAt({0, 0});
    POINT pt = {work.right - 5, work.bottom - 5};
    RECT top = {};
    bool enabled = true;
    duitest::RunLater([&] {
        top = WindowRect(MenuWindow(0));
        CControlUI* hide = Pm(0).FindControl(L"menu_hide");
        enabled = hide && hide->IsEnabled();
        duitest::Click(Pm(0), hide);  // nothing: the menu stays open
        duitest::RunLater([&] {
            duitest::Screenshot(L"context_menu_corner_disabled_item");
            duitest::Click(Pm(0), Pm(0).FindControl(L"menu_open"));
        });
    });
    auto* menu = new CMenuWnd(owner_);
    menu->SetInvalidIndex(L"menu_hide");
    menu->SetInvalidIndex(L"no_such_item");
    Open(pt, menu);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(top.right, pt.x);
    EXPECT_EQ(top.bottom, pt.y);
    EXPECT_EQ(receiver_.ChosenNames(), std::vector<std::wstring>{L"menu_open"});
}

}  // namespace
