// Skinned windows on the test display: skin build, notifications, mouse and keyboard input,
// modal loops, the native edit, the list, timers, failure of an unreadable skin, a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "secret_scan.h"
#include "test_driver.h"
// After <windows.h>, which the driver brings.
#include <imm.h>

using namespace DuiLib;

namespace {

class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(const wchar_t* skin = L"test_window.xml") : skin_(skin) {}

    LPCTSTR GetWindowClassName() const override { return L"DuiTestWindow"; }
    CDuiString GetSkinFolder() override { return L"res\\DuiTest"; }
    CDuiString GetSkinFile() override { return skin_; }

    void InitWindow() override {
        events.push_back(L"InitWindow");
        if (auto* ok = m_PaintManager.FindControl(L"btn_OK"))
            ok->OnNotify += MakeDelegate(this, &TestWindow::OnOk);
        if (auto* edit = m_PaintManager.FindControl(L"edit_account")) {
            edit->OnNotify += MakeDelegate(this, &TestWindow::OnAccount);
        }
    }

    void Notify(TNotifyUI& msg) override {
        CDuiString entry = msg.sType;
        if (msg.pSender) entry += CDuiString(L":") + msg.pSender->GetName();
        events.push_back(entry.GetData());
        WindowImplBase::Notify(msg);
    }

    bool OnOk(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        if (msg->sType == DUI_MSGTYPE_CLICK) Close(7);
        return true;
    }

    bool OnAccount(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        if (msg->sType == DUI_MSGTYPE_TEXTCHANGED) ++textChanges;
        if (msg->sType == DUI_MSGTYPE_RETURN) ++returns;
        return true;
    }

    void OnCancel(TNotifyUI&) { Close(IDCANCEL); }

    HWND Open() {
        Create(NULL, L"DuiLib test", WS_POPUP, 0, 0, 0, 0, 0);
        CenterWindow();
        // Shown without activation: Wine then leaves the window unmanaged, and hiding it later
        // does not wait for a window manager that the test display does not have.
        ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        m_PaintManager.LayoutNow();
        return m_hWnd;
    }

    CPaintManagerUI& pm() { return m_PaintManager; }
    bool Saw(const std::wstring& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::vector<std::wstring> events;
    int textChanges = 0;
    int returns = 0;

private:
    CDuiString skin_;
    DUI_DECLARE_MESSAGE_MAP()
};

DUI_BEGIN_MESSAGE_MAP(TestWindow, WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"btn_cancel", TestWindow::OnCancel)
DUI_END_MESSAGE_MAP()

class SkinnedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Open());
        duitest::Pump(30);
    }
    void TearDown() override {
        if (::IsWindow(window.GetHWND())) ::DestroyWindow(window.GetHWND());
        duitest::Pump(10);
    }
    template <class T = CControlUI>
    T* Find(const wchar_t* name) {
        T* c = duitest::Find<T>(window.pm(), name);
        EXPECT_NE(c, nullptr) << "no control " << testing::PrintToString(std::wstring(name));
        return c;
    }
    TestWindow window;
};

}  // namespace

TEST_F(SkinnedWindow, BuildsTheSkinAndRunsInitWindowBeforeWindowInit) {
    ASSERT_GE(window.events.size(), 2u);
    EXPECT_EQ(window.events[0], L"InitWindow");
    EXPECT_EQ(window.events[1], L"windowinit:root");
    RECT rc = {};
    ::GetClientRect(window.GetHWND(), &rc);
    EXPECT_EQ(rc.right, 520);  // size from the skin, all of it client area
    EXPECT_EQ(rc.bottom, 420);
    EXPECT_EQ(::GetWindowLongW(window.GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(Find<CListUI>(L"list_items")->GetCount(), 4);
    EXPECT_EQ(Find<CLabelUI>(L"l_title")->GetText(), L"Norqix 密码本");
    // Laid out: the list sits between the form and the buttons.
    RECT list = Find(L"list_items")->GetPos();
    RECT ok = Find(L"btn_OK")->GetPos();
    EXPECT_GT(list.top, Find(L"edit_pwd")->GetPos().bottom);
    EXPECT_LT(list.bottom, ok.top);
    EXPECT_EQ(ok.right, 520 - 16);
}

TEST_F(SkinnedWindow, ClicksReachDelegatesAndTheMessageMapAndEndModalLoops) {
    auto* ok = Find<CButtonUI>(L"btn_OK");
    duitest::RunLater([&] { duitest::Click(window.pm(), ok); });
    EXPECT_EQ(window.ShowModal(), 7u);
    EXPECT_TRUE(window.Saw(L"click:btn_OK"));
    EXPECT_FALSE(::IsWindow(window.GetHWND()));
}

TEST_F(SkinnedWindow, MessageMapHandlerClosesWithItsCode) {
    auto* cancel = Find<CButtonUI>(L"btn_cancel");
    duitest::RunLater([&] { duitest::Click(window.pm(), cancel); });
    EXPECT_EQ(window.ShowModal(), static_cast<UINT>(IDCANCEL));
}

TEST_F(SkinnedWindow, EscapeEndsTheModalLoopWithCancel) {
    duitest::RunLater([&] { duitest::PostKey(window.GetHWND(), VK_ESCAPE); });
    EXPECT_EQ(window.ShowModal(), static_cast<UINT>(IDCANCEL));
}

TEST_F(SkinnedWindow, DisabledButtonsStayQuiet) {
    auto* ok = Find<CButtonUI>(L"btn_OK");
    ok->SetEnabled(false);
    duitest::Click(window.pm(), ok);
    EXPECT_FALSE(window.Saw(L"click:btn_OK"));
    EXPECT_TRUE(::IsWindow(window.GetHWND()));
}

TEST_F(SkinnedWindow, OptionsOfAGroupExcludeEachOther) {
    auto* personal = Find<COptionUI>(L"opt_personal");
    auto* work = Find<COptionUI>(L"opt_work");
    EXPECT_TRUE(personal->IsSelected());
    duitest::Click(window.pm(), work);
    EXPECT_TRUE(work->IsSelected());
    EXPECT_FALSE(personal->IsSelected());
    EXPECT_TRUE(window.Saw(L"selectchanged:opt_work"));
    EXPECT_TRUE(window.Saw(L"selectchanged:opt_personal"));
    window.events.clear();
    personal->Selected(true);  // by the program: reported as well
    EXPECT_TRUE(window.Saw(L"selectchanged:opt_personal"));
    EXPECT_FALSE(work->IsSelected());
}

TEST_F(SkinnedWindow, TypingGoesThroughTheNativeFieldIntoTheControl) {
    auto* account = Find<CEditUI>(L"edit_account");
    ASSERT_TRUE(duitest::Type(window.pm(), account, L"zhang"));
    EXPECT_EQ(duitest::Text(account), L"zhang");
    EXPECT_EQ(window.textChanges, 5);
    EXPECT_TRUE(account->IsFocused());
    ASSERT_TRUE(duitest::Type(window.pm(), account, L"\r"));
    EXPECT_EQ(window.returns, 1);
    EXPECT_EQ(duitest::Text(account), L"zhang");  // Enter is not text

    account->SetReadOnly(true);
    duitest::Type(window.pm(), account, L"xyz");
    EXPECT_EQ(duitest::Text(account), L"zhang");
}

TEST_F(SkinnedWindow, PasswordFieldMasksLimitsAndCanRefuseTheInputMethod) {
    auto* pwd = Find<CEditUI>(L"edit_pwd");
    pwd->DisableChinese(true);
    ASSERT_TRUE(duitest::Type(window.pm(), pwd, L"12345678901234567890"));
    HWND native = pwd->GetNativeWindow();
    ASSERT_TRUE(native);
    EXPECT_NE(::GetWindowLongW(native, GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_EQ(duitest::Text(pwd), L"1234567890123456");  // maxchar 16
    EXPECT_EQ(::ImmGetContext(native), nullptr);
    // Leaving the field closes the native window; the control keeps the text.
    duitest::Click(window.pm(), Find(L"btn_cancel"));
    duitest::Pump(30);
    EXPECT_EQ(pwd->GetNativeWindow(), nullptr);
    EXPECT_EQ(duitest::Text(pwd), L"1234567890123456");
}

// A password typed, partly or wholly deleted with Backspace (the field's undo keeps what was
// deleted), then the field wiped by the program: undo brings none of it back.
TEST_F(SkinnedWindow, WipingAFieldLeavesNothingForUndoToBringBack) {
    struct Case {
        const wchar_t* typed;
        int backspaces;
        const wchar_t* wipedTo;
    } const cases[] = {
        {L"Zq7#Lm9!", 3, L""},
        {L"Zq7#Lm9!", 8, L""},
        {L"Zq7#Lm9!", 2, L"x"},
    };
    auto* pwd = Find<CEditUI>(L"edit_pwd");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)) + " less " + std::to_string(c.backspaces));
        pwd->SetText(L"");
        ASSERT_TRUE(duitest::Type(window.pm(), pwd, c.typed));
        const HWND native = pwd->GetNativeWindow();
        ASSERT_TRUE(native);
        for (int i = 0; i < c.backspaces; ++i) ::SendMessageW(native, WM_CHAR, VK_BACK, 1);
        ASSERT_NE(::SendMessageW(native, EM_CANUNDO, 0, 0), 0) << "nothing deleted to undo";
        pwd->SetText(c.wipedTo);
        EXPECT_EQ(::SendMessageW(native, EM_CANUNDO, 0, 0), 0);
        ::SendMessageW(native, EM_UNDO, 0, 0);
        wchar_t shown[64] = {};
        ::GetWindowTextW(native, shown, 64);
        EXPECT_EQ(std::wstring(shown), c.wipedTo);
        EXPECT_EQ(duitest::Text(pwd), c.wipedTo);
    }
}

// A password in a field, then the field wiped by the program: no piece of it (8 bytes of its UTF-16
// form) is left in the process, not even in memory the field's window freed (a text replaced whole
// is copied aside first). Typed key by key and wiped while the field is open or after its window
// closed; or set by the program past the field's limit (the overwrite's one-character
// replacements are then cut to deletions) and wiped while open.
TEST_F(SkinnedWindow, WipingAFieldLeavesNoPieceOfItsPasswordInMemory) {
    static constexpr wchar_t kPassword[] = L"Vb3%Kp8&Xe5!Gz2";
    enum class Way { kTypedWipedOpen, kTypedClosedThenWiped, kPastTheLimitWipedOpen };
    for (const Way way : {Way::kTypedWipedOpen, Way::kTypedClosedThenWiped, Way::kPastTheLimitWipedOpen}) {
        SCOPED_TRACE(way == Way::kTypedWipedOpen         ? "typed, wiped while open"
                     : way == Way::kTypedClosedThenWiped ? "typed, field closed, then wiped"
                                                         : "set past the limit, wiped while open");
        nqx::test::SecretScan scan;
        scan.Add("password", "Vb3%Kp8&Xe5!Gz2", false, true);
        scan.DropRunsPresent();
        auto* pwd = Find<CEditUI>(L"edit_pwd");
        const UINT limit = pwd->GetMaxChar();
        pwd->SetText(L"");
        ASSERT_TRUE(duitest::Click(window.pm(), pwd));
        const HWND native = pwd->GetNativeWindow();
        ASSERT_TRUE(native);
        if (way == Way::kPastTheLimitWipedOpen) {
            pwd->SetMaxChar(6);
            pwd->SetText(kPassword);
            ASSERT_EQ(::GetWindowTextLengthW(native), 15);
        } else {
            for (const wchar_t* c = kPassword; *c; ++c) ::SendMessageW(native, WM_CHAR, *c, 1);
        }
        ASSERT_EQ(duitest::Text(pwd), kPassword);
        if (way == Way::kTypedClosedThenWiped) {
            ASSERT_TRUE(duitest::Click(window.pm(), Find<CEditUI>(L"edit_account")));
            duitest::Pump(30);
            ASSERT_FALSE(::IsWindow(native));
        }
        pwd->SetText(L"");
        duitest::Pump(10);
        if (::IsWindow(native)) {
            EXPECT_EQ(::GetWindowTextLengthW(native), 0);
        }
        pwd->SetMaxChar(limit);
        const std::vector<std::string> found = scan.Found();
        EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
    }
}

TEST_F(SkinnedWindow, TabWalksTheControlsThatTakeTheKeyboardInOrder) {
    ::SetFocus(window.GetHWND());
    duitest::Pump(10);
    // A window of its own that has the keyboard holds it in its first field, from where Tab goes on.
    auto focused = [&] {
        CControlUI* focus = window.pm().GetFocus();
        return std::wstring(focus ? focus->GetName().GetData() : L"(none)");
    };
    std::vector<std::wstring> order{focused()};
    for (int i = 0; i < 8; ++i) {
        duitest::SendKey(VK_TAB);
        duitest::Pump(10);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::wstring>{L"edit_account", L"edit_pwd", L"opt_personal", L"opt_work",
                                                L"list_items", L"btn_cancel", L"btn_OK", L"closebtn",
                                                L"edit_account"}));
    // The focused edit has its native field holding the keyboard.
    EXPECT_EQ(::GetFocus(), Find<CEditUI>(L"edit_account")->GetNativeWindow());
}

// Inside a dialog (the client's pages are hosted by dialogs), the dialog's key handling sees Tab
// first: the field takes it and the skin's next control gets the focus, as in a window of its own.
TEST_F(SkinnedWindow, TabInAFieldHostedByADialogMovesToTheNextField) {
    auto* account = Find<CEditUI>(L"edit_account");
    ASSERT_TRUE(duitest::Type(window.pm(), account, L"1"));
    HWND native = account->GetNativeWindow();
    ASSERT_TRUE(native);
    MSG tab{native, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_TRUE(::IsDialogMessageW(window.GetHWND(), &tab));
    duitest::Pump(10);
    EXPECT_EQ(window.pm().GetFocus(), Find(L"edit_pwd"));
}

TEST_F(SkinnedWindow, SpaceActivatesTheFocusedButton) {
    auto* ok = Find<CButtonUI>(L"btn_OK");
    ok->SetFocus();
    ::SendMessageW(window.GetHWND(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(window.Saw(L"click:btn_OK"));
}

TEST_F(SkinnedWindow, ListRowsSelectByMouseAndKeys) {
    auto* list = Find<CListUI>(L"list_items");
    duitest::Click(window.pm(), Find(L"row_1"));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_TRUE(window.Saw(L"itemselect:list_items"));
    EXPECT_TRUE(window.Saw(L"itemclick:row_1"));
    EXPECT_EQ(window.pm().GetFocus(), list);
    ::SendMessageW(window.GetHWND(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(list->GetCurSel(), 2);
    ::SendMessageW(window.GetHWND(), WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_FALSE(list->SelectItem(9));
    EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(SkinnedWindow, HoverMarksTheButtonHotAndTellsTheWindow) {
    auto* ok = Find<CButtonUI>(L"btn_OK");
    RECT rc = ok->GetPos();
    ::SendMessageW(window.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(rc.left + 5, rc.top + 5));
    EXPECT_NE(ok->GetButtonState() & UISTATE_HOT, 0u);
    EXPECT_TRUE(window.Saw(L"mouseenter:btn_OK"));
    ::SendMessageW(window.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 300));
    EXPECT_EQ(ok->GetButtonState() & UISTATE_HOT, 0u);
}

TEST_F(SkinnedWindow, ControlTimersArriveAsNotificationsUntilKilled) {
    auto* status = Find(L"l_status");
    ASSERT_TRUE(window.pm().SetTimer(status, 7, 20));
    duitest::Pump(150);
    auto ticks = std::count(window.events.begin(), window.events.end(), L"timer:l_status");
    EXPECT_GE(ticks, 2);
    ASSERT_TRUE(window.pm().KillTimer(status, 7));
    window.events.clear();
    duitest::Pump(80);
    EXPECT_EQ(std::count(window.events.begin(), window.events.end(), L"timer:l_status"), 0);
}

TEST_F(SkinnedWindow, ShowsSkinPicturesTextAnEditAndAList) {
    duitest::Type(window.pm(), Find<CEditUI>(L"edit_account"), L"zhang.wei");
    duitest::Type(window.pm(), Find<CEditUI>(L"edit_pwd"), L"secret");
    Find<CListUI>(L"list_items")->SelectItem(1);
    Find<CLabelUI>(L"l_status")->SetText(L"已保存 4 条记录");
    RECT ok = Find(L"btn_OK")->GetPos();
    ::SendMessageW(window.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(ok.left + 10, ok.top + 10));
    ::RedrawWindow(window.GetHWND(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    duitest::Pump(200);
    // The pictures reached the screen: the title bar is blue, the OK button is blue.
    HDC screen = ::GetDC(window.GetHWND());
    COLORREF title = ::GetPixel(screen, 300, 20);
    COLORREF button = ::GetPixel(screen, ok.left + 6, (ok.top + ok.bottom) / 2);
    ::ReleaseDC(window.GetHWND(), screen);
    EXPECT_GT(GetBValue(title), 0xB0);
    EXPECT_LT(GetRValue(title), 0x60);
    EXPECT_GT(GetBValue(button), 0xB0);
    EXPECT_LT(GetRValue(button), 0x90);
    EXPECT_FALSE(duitest::Screenshot(L"duilib_skinned_window").empty());
}

TEST_F(SkinnedWindow, EdgesResizeTheCaptionDragsAndControlsStayClickable) {
    RECT w = {};
    ::GetWindowRect(window.GetHWND(), &w);
    auto hit = [&](int x, int y) {
        return ::SendMessageW(window.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(w.left + x, w.top + y));
    };
    EXPECT_EQ(hit(1, 200), HTLEFT);
    EXPECT_EQ(hit(519, 419), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(200, 20), HTCAPTION);
    RECT close = Find(L"closebtn")->GetPos();
    EXPECT_EQ(hit((close.left + close.right) / 2, (close.top + close.bottom) / 2), HTCLIENT);
    EXPECT_EQ(hit(200, 200), HTCLIENT);
    // A larger window lays its controls out again.
    ::SetWindowPos(window.GetHWND(), NULL, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Find(L"btn_OK")->GetPos().right, 700 - 16);
    EXPECT_EQ(Find(L"list_items")->GetPos().right, 700 - 16);
    MINMAXINFO mmi = {};
    ::SendMessageW(window.GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 400);
}

TEST_F(SkinnedWindow, ReloadingTheSkinReadsThePicturesAgain) {
    CPaintManagerUI& pm = window.pm();
    const TImageInfo* logo = pm.GetImage(L"logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(pm.GetImage(L"logo.png"), logo);  // kept once loaded
    // A picture that appears later is seen only after a reload.
    CDuiString folder = CPaintManagerUI::GetResourcePath();
    CDuiString late = folder + L"late.png";
    ::DeleteFileW(late);
    EXPECT_EQ(pm.GetImage(L"late.png"), nullptr);
    ASSERT_TRUE(::CopyFileW(folder + L"logo.png", late, FALSE));
    EXPECT_EQ(pm.GetImage(L"late.png"), nullptr);
    CPaintManagerUI::ReloadSkin();
    duitest::Pump(30);
    EXPECT_NE(pm.GetImage(L"late.png"), nullptr);
    pm.RemoveAllImages();  // releases the file
    ::DeleteFileW(late);
}

TEST_F(SkinnedWindow, ShadowSurroundsTheWindowAndFollowsIt) {
    window.EnableShadowWin(8, true);
    HWND shadow = ::FindWindowW(L"DuiLib.WndShadow", nullptr);
    ASSERT_TRUE(shadow);
    EXPECT_NE(::GetWindowLongW(shadow, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    RECT w = {}, s = {};
    ::GetWindowRect(window.GetHWND(), &w);
    ::GetWindowRect(shadow, &s);
    EXPECT_EQ(s.left, w.left - 8);
    EXPECT_EQ(s.bottom, w.bottom + 8);
    ::SetWindowPos(window.GetHWND(), NULL, w.left + 30, w.top + 20, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::GetWindowRect(shadow, &s);
    EXPECT_EQ(s.left, w.left + 30 - 8);
    // Where layered windows are not blended (Wine without a compositor) a shown shadow is a black
    // frame round the window.
    EXPECT_EQ(::IsWindowVisible(shadow) != FALSE, CWndShadow::LayeredWindowsBlend());
    ::ShowWindow(window.GetHWND(), SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(shadow));
    window.EnableShadowWin(8, false);
    EXPECT_FALSE(::IsWindow(shadow));
}

// A plain window taken over by a CWindowWnd, as hosts do with a placeholder.
class Taker : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return L"Taker"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_APP + 5) return 55;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

// A popup whose first message is a posted one (a job's reply, a step that then blocks on the token)
// is drawn before it: posted messages come before WM_PAINT, so it was never drawn.
TEST(CWindowWnd, ModalWindowIsDrawnBeforeItsFirstPostedMessage) {
    static constexpr UINT kFirst = WM_APP + 7;
    struct FirstPostWindow : TestWindow {
        LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l) override {
            if (message != kFirst) return TestWindow::HandleMessage(message, w, l);
            pending = ::GetUpdateRect(m_hWnd, nullptr, FALSE) != FALSE;
            Close(3);
            return 0;
        }
        bool pending = true;
    } window;
    ASSERT_TRUE(window.Create(NULL, L"DuiLib test", WS_POPUP, 0, 0, 0, 0, 0));
    window.CenterWindow();
    ::PostMessageW(window.GetHWND(), kFirst, 0, 0);
    EXPECT_EQ(window.ShowModal(), 3u);
    EXPECT_FALSE(window.pending) << "the window was not drawn";
}

TEST(CWindowWnd, SubclassRoutesMessagesUntilUnsubclassed) {
    HWND placeholder =
        ::CreateWindowExW(0, L"STATIC", L"placeholder", WS_POPUP, 0, 0, 50, 20, NULL, NULL, NULL, NULL);
    Taker taker;
    ASSERT_EQ(taker.Subclass(placeholder), placeholder);
    EXPECT_EQ(taker.GetHWND(), placeholder);
    EXPECT_EQ(::SendMessageW(placeholder, WM_APP + 5, 0, 0), 55);
    wchar_t text[32] = {};
    ::GetWindowTextW(placeholder, text, 32);  // the original procedure still serves the rest
    EXPECT_STREQ(text, L"placeholder");
    taker.Unsubclass();
    EXPECT_EQ(taker.GetHWND(), nullptr);
    EXPECT_EQ(::SendMessageW(placeholder, WM_APP + 5, 0, 0), 0);
    ::DestroyWindow(placeholder);
}

TEST(CWindowWnd, AnObjectGoneBeforeItsWindowNoLongerReceivesItsMessages) {
    HWND hwnd = NULL;
    {
        Taker taker;
        hwnd = taker.Create(NULL, L"orphan", WS_POPUP, 0, 0, 0, 40, 20);
        ASSERT_TRUE(hwnd);
        EXPECT_EQ(::SendMessageW(hwnd, WM_APP + 5, 0, 0), 55);
    }
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(::SendMessageW(hwnd, WM_APP + 5, 0, 0), 0);  // the default procedure answers now
    EXPECT_TRUE(::DestroyWindow(hwnd));
}

TEST(UnreadableSkin, ShowsTheLoadFailureBoxAndEndsTheProcessWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again from the top; only the parent may watch, or the
    // child's own watcher can take the box first and the parent sees nothing.
    const bool inChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::optional<duitest::BoxWatcher> watcher;
    if (!inChild) watcher.emplace(L"Duilib", true);
    EXPECT_EXIT(
        {
            TestWindow broken(L"broken.xml");
            broken.Open();
        },
        ::testing::ExitedWithCode(1), "");
    std::vector<std::wstring> texts = watcher->Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0], L"加载资源文件失败");
}

TEST_F(SkinnedWindow, ARegisteredCallBackHearsThePointerOnItsButtonOnly) {
    struct Recorder : IBtnCallBack {
        void OnBtnPressed(CButtonUI* b) override { seen.push_back(L"pressed:" + std::wstring(b->GetName())); }
        void OnBtnHover(CButtonUI* b) override { seen.push_back(L"hover:" + std::wstring(b->GetName())); }
        void OnBtnEnter(CButtonUI* b) override { seen.push_back(L"enter:" + std::wstring(b->GetName())); }
        void OnBtnLeave(CButtonUI* b) override { seen.push_back(L"leave:" + std::wstring(b->GetName())); }
        std::vector<std::wstring> seen;
    } recorder;
    auto* ok = Find<CButtonUI>(L"btn_OK");
    auto* cancel = Find<CButtonUI>(L"btn_cancel");
    ok->RegisterCallBack(&recorder);
    EXPECT_EQ(ok->GetCallBack(), &recorder);
    auto moveTo = [&](CControlUI* c) {
        const RECT& rc = c->GetPos();
        ::SendMessageW(window.GetHWND(), WM_MOUSEMOVE, 0,
                       MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    };
    moveTo(ok);
    moveTo(cancel);  // leaves OK; cancel has no receiver
    moveTo(ok);
    const RECT& rc = ok->GetPos();
    ::SendMessageW(window.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    EXPECT_EQ(recorder.seen, (std::vector<std::wstring>{L"enter:btn_OK", L"leave:btn_OK", L"enter:btn_OK",
                                                        L"pressed:btn_OK"}));
    ok->RegisterCallBack(nullptr);
    ::SendMessageW(window.GetHWND(), WM_LBUTTONUP, 0,
                   MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    moveTo(cancel);
    EXPECT_EQ(recorder.seen.size(), 4u);
}
