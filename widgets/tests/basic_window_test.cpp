// BasicWindow: creation by module, the init hook, show flag, resource type, the registry entry its
// destructor removes, and a client-style popup driven like a person would.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "NQLWidgets.h"
#include "test_driver.h"

using namespace DuiLib;

namespace {

// Records how its window was asked to be made and what Init saw.
class ProbeWindow : public BasicWindow {
public:
    // WM_NCCREATE carries the CREATESTRUCT given to window creation, so these fields record what
    // CreateWnd asked for before the skin resizes the window; base handling then goes on
    // unchanged.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            style = static_cast<DWORD>(cs->style);
            exStyle = cs->dwExStyle;
            hadName = cs->lpszName != nullptr;
            if (cs->lpszName) name = cs->lpszName;
            cx = cs->cx;
        }
        return BasicWindow::HandleMessage(uMsg, wParam, lParam);
    }
    // Does not call the base hook, so the count shows exactly how often BasicWindow fires it, and
    // the module read here shows whether it was stored yet.
    void Init() override {
        ++inits;
        moduleAtInit = GetAppModule();
    }
    // The IsWindow guard skips a window that is already gone.
    void Destroy() {
        if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    }
    DWORD style = 0, exStyle = 0;
    bool hadName = false;
    std::wstring name;
    int cx = -1;
    int inits = 0;
    // The -1 starting value tells "Init never ran" apart from a real module value.
    APP_MODULE moduleAtInit = static_cast<APP_MODULE>(-1);
};

// A client-style popup: finds its controls in InitWindow and says which one is missing.
class Popup : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override { return L"PopupMsg_Test"; }
    CDuiString GetSkinFolder() override { return L"res\\WidgetsTest"; }
    CDuiString GetSkinFile() override { return L"WidgetsTest_Popup.xml"; }
    // A missing control is reported and the loop continues, so the other button still gets its
    // handler.
    void InitWindow() override {
        for (const wchar_t* name : {L"btn_OK", L"btn_close"}) {
            CControlUI* button = m_PaintManager.FindControl(name);
            if (!button) {
                ::MessageBoxW(NULL, name, L"Can't find", MB_OK);
                continue;
            }
            button->OnNotify += MakeDelegate(this, &Popup::OnButton);
        }
    }
    bool OnButton(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        // Close(1) is what makes ShowModal return 1 in the test below.
        if (msg->sType == DUI_MSGTYPE_CLICK) Close(1);
        return true;
    }
    // Exposes the protected paint manager so the test driver can find and drive controls.
    CPaintManagerUI& pm() { return m_PaintManager; }
};

// A hidden plain popup used only as an owner; every test destroys it itself.
HWND MakeOwner() {
    return ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
}

}  // namespace

TEST(BasicWindow, PopupModuleMakesAHiddenOwnedWindowSizedByTheSkin) {
    HWND owner = MakeOwner();
    ProbeWindow w;
    w.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    ASSERT_TRUE(::IsWindow(w.GetHWND()));
    EXPECT_EQ(w.style, 0x81u);
    EXPECT_EQ(w.exStyle, 0u);
    EXPECT_FALSE(w.hadName);
    // The creation width is 0, yet the rectangle below is 900 wide: the skin sets the size after
    // creation.
    EXPECT_EQ(w.cx, 0);
    EXPECT_FALSE(::IsWindowVisible(w.GetHWND()));
    EXPECT_EQ(::GetWindow(w.GetHWND(), GW_OWNER), owner);
    RECT rc = {};
    ::GetWindowRect(w.GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, 900);  // MainFrame_Container.xml
    EXPECT_EQ(rc.bottom - rc.top, 600);
    // Init ran during creation, before the module was stored.
    EXPECT_EQ(w.inits, 1);
    EXPECT_TRUE(w.IsInit());
    EXPECT_NE(w.moduleAtInit, APP_MODULE_POPUP);
    EXPECT_EQ(w.GetAppModule(), APP_MODULE_POPUP);
    EXPECT_EQ(w.GetLayoutPos(), WND_POS_NONE);
    EXPECT_TRUE(w.GetPaintManagerUI()->FindControl(L"container_root"));
    w.Destroy();
    ::DestroyWindow(owner);
}

// The last two rows expect the same styles, so a module number with no case of its own gets the
// styles of an owned floating panel.
TEST(BasicWindow, OtherModulesGetTheirStyles) {
    HWND owner = MakeOwner();
    struct Case {
        APP_MODULE module;
        bool withOwner;
        DWORD style, exStyle;
    } cases[] = {
        {APP_MODULE_FRAME, false, 0x10CF0000, 0x60000},
        {APP_MODULE_FLOAT_PANEL, false, 0x96C80000, 0x100},
        {APP_MODULE_FLOAT_PANEL, true, 0xD6000000, 0x100},
        {static_cast<APP_MODULE>(123), true, 0xD6000000, 0x100},
    };
    for (const Case& c : cases) {
        // Tags every failure with the module and whether an owner was given.
        SCOPED_TRACE(testing::Message() << "module " << c.module << (c.withOwner ? " with owner" : ""));
        ProbeWindow w;
        w.CreateWnd(c.withOwner ? owner : NULL, WND_POS_CENTER, c.module);
        EXPECT_EQ(w.style, c.style);
        // The system drops the edge flag of a window without a frame (the child-style ones).
        EXPECT_EQ(w.exStyle & ~WS_EX_WINDOWEDGE, c.exStyle & ~WS_EX_WINDOWEDGE);
        EXPECT_EQ(w.name, L"BasicWindow");
        EXPECT_TRUE(::IsWindowVisible(w.GetHWND()));
        EXPECT_EQ(w.GetLayoutPos(), WND_POS_CENTER);
        // The window is found under its own module and not under one it was not created with.
        EXPECT_EQ(w.FindWnd(c.module), &w);
        EXPECT_EQ(w.FindWnd(APP_MODULE_POPUP), nullptr);
        w.Destroy();
    }
    ::DestroyWindow(owner);
}

// WINDOWINIT runs Init again and CLICK does not, so the count goes from 1 at creation to 2.
TEST(BasicWindow, EveryWindowInitRunsTheHookAgain) {
    ProbeWindow w;
    w.CreateWnd(MakeOwner(), WND_POS_NONE, APP_MODULE_POPUP);
    CPaintManagerUI* pm = w.GetPaintManagerUI();
    pm->SendNotify(pm->GetRoot(), DUI_MSGTYPE_WINDOWINIT);
    pm->SendNotify(pm->GetRoot(), DUI_MSGTYPE_CLICK);
    EXPECT_EQ(w.inits, 2);
    // The owner was made inline, so it is recovered from the window before that window is
    // destroyed.
    HWND owner = ::GetWindow(w.GetHWND(), GW_OWNER);
    w.Destroy();
    ::DestroyWindow(owner);
}

TEST(BasicWindow, ShowFlagFollowsOnlyShowWnd) {
    ProbeWindow w;
    HWND owner = MakeOwner();
    w.CreateWnd(owner, WND_POS_LEFT, APP_MODULE_FLOAT_PANEL);  // a child: no window manager involved
    EXPECT_TRUE(w.IsShowWnd());
    w.ShowWnd(false);
    EXPECT_FALSE(w.IsShowWnd());
    EXPECT_FALSE(::IsWindowVisible(w.GetHWND()));
    ::ShowWindow(w.GetHWND(), SW_SHOWNOACTIVATE);
    // Showing through ShowWindow directly leaves the flag false: only ShowWnd changes it.
    EXPECT_FALSE(w.IsShowWnd());
    w.SetParent(nullptr);
    EXPECT_EQ(w.GetParent(), nullptr);
    EXPECT_FALSE(w.ExcuteTask(1, 2, 3));
    w.Destroy();
    ::DestroyWindow(owner);
}

TEST(BasicWindow, ResourceTypeIsFilesOnlyWhenTheResourceFolderExists) {
    // The resource path is global state, so it is saved here and restored at the end for later
    // tests.
    const CDuiString saved = CPaintManagerUI::GetResourcePath();
    ProbeWindow w;
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + L"res\\MainFrame");
    EXPECT_EQ(w.GetResourceType(), UILIB_FILE);
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + L"res\\NoSuchFolder");
    // A missing folder and an empty path both fall back to the zip resource.
    EXPECT_EQ(w.GetResourceType(), UILIB_ZIPRESOURCE);
    CPaintManagerUI::SetResourcePath(L"");
    EXPECT_EQ(w.GetResourceType(), UILIB_ZIPRESOURCE);
    w.ChangeSkin(L"C:\\skins");
    // ChangeSkin adds the trailing backslash.
    EXPECT_EQ(CPaintManagerUI::GetResourcePath(), L"C:\\skins\\");
    CPaintManagerUI::SetResourcePath(saved);
}

TEST(BasicWindow, OnlyTheRegisteredMessageWindowTakesItsEntryOut) {
    auto* registry = BasicWindowMap::GetInstance();
    ProbeWindow other;
    // unique_ptr controls exactly when this window's destructor runs; the passerby shows that
    // destroying an unregistered window leaves the entry alone.
    auto message = std::make_unique<ProbeWindow>();
    registry->Insert(L"Widgets_MessagerWnd.xml", message.get());
    registry->Insert(L"Other.xml", &other);
    { ProbeWindow passerby; }
    EXPECT_EQ(registry->GetWindow(L"Widgets_MessagerWnd.xml"), message.get());
    message.reset();
    EXPECT_EQ(registry->GetWindow(L"Widgets_MessagerWnd.xml"), nullptr);
    EXPECT_EQ(registry->GetWindow(L"Other.xml"), &other);
    // Removed by hand because the destructor of "other" does not remove its entry, and the
    // registry would otherwise keep a pointer to a dead stack object.
    registry->Remove(L"Other.xml");
}

TEST(BasicWindow, MissingControlIsReportedAndTheWindowGoesOn) {
    HWND owner = MakeOwner();
    // The watcher is set up before creation because InitWindow runs inside CreateWnd; only
    // btn_close is expected, since btn_OK is found.
    duitest::BoxWatcher watcher(L"Can't find");
    Popup popup;
    popup.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    ASSERT_TRUE(::IsWindow(popup.GetHWND()));
    EXPECT_EQ(watcher.Texts(), std::vector<std::wstring>{L"btn_close"});
    EXPECT_TRUE(popup.IsInit());

    popup.CenterWindow();
    auto* edit = duitest::Find<CEditUI>(popup.pm(), L"edit_name");
    auto* ok = duitest::Find<CButtonUI>(popup.pm(), L"btn_OK");
    // The queued input runs once ShowModal's loop is pumping; the click closes the window with 1
    // and ends that loop.
    duitest::RunLater([&] {
        duitest::Type(popup.pm(), edit, L"张伟");
        duitest::Click(popup.pm(), ok);
    });
    EXPECT_EQ(popup.ShowModal(), 1u);
    EXPECT_EQ(duitest::Text(edit), L"张伟");
    // After the modal loop ends, the owner is enabled again.
    EXPECT_TRUE(::IsWindowEnabled(owner));  // the owner is usable again
    ::DestroyWindow(owner);
}
