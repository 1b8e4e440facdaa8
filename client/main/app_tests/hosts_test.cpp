// The host dialogs: a small skinned test window attached to a host's placeholder the way the
// account, password and quick-login windows are, and the forwarding the main window uses.
#include <windows.h>

#include <gtest/gtest.h>
#include <imm.h>

#include <memory>

#include "host_dialogs.h"
#include "message_pump.h"
#include "reg_call_back.h"
#include "resource.h"

namespace {

// Inline skin markup, which GetSkinFile returns in place of a file name. It has one control for
// each name the hosts look up. btn_active starts disabled and l_HintInfo starts as "old", so the
// effect of EnableActiveButton and of Refresh can be seen.
constexpr wchar_t kSkin[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<Window><VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<Label name=\"Text_AccountTips\" text=\"\" height=\"30\"/>"
    L"<Button name=\"btn_active\" text=\"激活\" height=\"30\" enabled=\"false\"/>"
    L"<Label name=\"l_HintInfo\" text=\"old\" height=\"30\"/>"
    L"</VerticalLayout></Window>";

// The hosted window of a later feature, reduced to what the host pattern touches.
class TestHostedWindow : public HostedWindow {
public:
    // The reset counter lives outside the window. Resets are still counted after a host has
    // destroyed the window it owned.
    explicit TestHostedWindow(int* resets) : resets_(resets) {}
    LPCTSTR GetWindowClassName() const override { return L"TestHostedWindow"; }
    DuiLib::CDuiString GetSkinFolder() override { return L"res\\AppSkin"; }
    DuiLib::CDuiString GetSkinFile() override { return kSkin; }
    void Init() override { ++inits; }
    void ResetInput() override { ++*resets_; }
    void SetPrompt(const std::wstring& text, bool newPassword) override {
        prompt = text;
        isNew = newPassword;
    }
    void RefreshList() override { ++refreshes; }
    // Public so the tests can read, right after a forwarding call, what the host did to the
    // window.
    int inits = 0;
    int refreshes = 0;
    std::wstring prompt;
    bool isNew = false;

private:
    int* resets_;
};

// A parent for the child host dialogs.
class Parent {
public:
    // A popup without WS_VISIBLE, so it never shows. It is wrapped in a CWnd because the hosts'
    // Create takes a CWnd parent.
    Parent() {
        window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr,
                                    nullptr);
        wnd_.Attach(window_);
    }
    // Detached first, so the CWnd no longer holds the handle when the raw window is destroyed and
    // when the CWnd itself goes.
    ~Parent() {
        wnd_.Detach();
        ::DestroyWindow(window_);
    }
    CWnd* wnd() { return &wnd_; }

private:
    HWND window_;
    CWnd wnd_;
};

// Each window made is also written through made. A test can then reach the window its host owns.
// Every later Create overwrites it, which lets one variable serve several hosts in turn.
HostedWindowMaker MakerCounting(int* resets, TestHostedWindow** made) {
    return [resets, made]() -> std::unique_ptr<HostedWindow> {
        auto window = std::make_unique<TestHostedWindow>(resets);
        *made = window.get();
        return window;
    };
}

// A null control gives "<missing>", so a control that is not found fails the comparison rather
// than crashing.
std::wstring TextOf(DuiLib::CControlUI* control) {
    return control ? std::wstring(control->GetText().GetData()) : L"<missing>";
}

TEST(HostDialogs, AttachTheSkinIntoThePlaceholderWhereItStands) {
    Parent parent;
    int resets = 0;
    TestHostedWindow* window = nullptr;
    CDialog_BindDlg host(MakerCounting(&resets, &window));
    HWND placeholder = nullptr;
    RECT before{};
    // The placeholder as the template gives it, before the host attaches to it.
    ASSERT_TRUE(host.Create(IDD_HOST_BIND, parent.wnd()));
    placeholder = host.Placeholder();
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(window, nullptr);
    // The hosted window takes over the placeholder's own handle rather than making a child inside
    // it.
    EXPECT_EQ(window->GetHWND(), placeholder);
    EXPECT_EQ(window->inits, 1);

    const LONG style = ::GetWindowLongW(placeholder, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    ::GetWindowRect(placeholder, &before);
    POINT topLeft{before.left, before.top};
    ::ScreenToClient(host.m_hWnd, &topLeft);
    // The placeholder starts at the host's client origin.
    EXPECT_EQ(topLeft.x, 0);
    EXPECT_EQ(topLeft.y, 0);
    // 500 x 392 dialog units of the template.
    RECT units{0, 0, 500, 392};
    ::MapDialogRect(host.m_hWnd, &units);
    // The expected size comes from MapDialogRect, because the pixel size of 500 x 392 dialog units
    // depends on the dialog's font.
    EXPECT_EQ(before.right - before.left, units.right);
    EXPECT_EQ(before.bottom - before.top, units.bottom);
    // Filled with 'x' first, so an empty result proves the caption really was read as empty.
    wchar_t caption[16] = {L'x'};
    ::GetWindowTextW(host.m_hWnd, caption, 16);
    EXPECT_STREQ(caption, L"");

    // The forwarding operations reach the skin's controls and the window.
    host.SetAccountTips(L"请输入账号");
    EXPECT_EQ(TextOf(window->GetPaintManagerUI()->FindControl(L"Text_AccountTips")), L"请输入账号");
    host.Reset();
    EXPECT_EQ(resets, 1);

    // The call-back reaches the window.
    auto* callBack = reinterpret_cast<RegCallBack*>(&resets);
    host.SetCallBack(callBack);
    EXPECT_EQ(window->m_pCallBack, callBack);

    // Destroying takes the subclassing off: the placeholder is a plain static again.
    const LONG_PTR hooked = ::GetWindowLongPtrW(placeholder, GWLP_WNDPROC);
    host.DestroyHosted();
    EXPECT_EQ(host.Hosted(), nullptr);
    EXPECT_NE(::GetWindowLongPtrW(placeholder, GWLP_WNDPROC), hooked);
    EXPECT_TRUE(::IsWindow(placeholder));
    host.DestroyWindow();
}

TEST(HostDialogs, EachHostForwardsToItsWindow) {
    Parent parent;
    int resets = 0;
    TestHostedWindow* window = nullptr;

    CDialog_ActiveDlg active(MakerCounting(&resets, &window));
    ASSERT_TRUE(active.Create(IDD_HOST_ACTIVE, parent.wnd()));
    auto* callBack = reinterpret_cast<RegCallBack*>(&window);
    active.SetCallBack(callBack);
    // The activation host keeps its call-back in a global, not in the window.
    EXPECT_EQ(g_pActiveCallBack, callBack);
    DuiLib::CControlUI* button = window->GetPaintManagerUI()->FindControl(L"btn_active");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsEnabled());
    active.EnableActiveButton();
    EXPECT_TRUE(button->IsEnabled());
    active.DestroyHosted();
    active.DestroyWindow();

    CDialog_PwdDlg password(MakerCounting(&resets, &window));
    ASSERT_TRUE(password.Create(IDD_HOST_PWD, parent.wnd()));
    password.SetPrompt(L"设置开机密码", true);
    EXPECT_EQ(window->prompt, L"设置开机密码");
    EXPECT_TRUE(window->isNew);
    password.DestroyHosted();
    password.DestroyWindow();

    Dialog_UserFeedup feedback(MakerCounting(&resets, &window));
    ASSERT_TRUE(feedback.Create(IDD_HOST_FEEDBACK, parent.wnd()));
    feedback.Refresh();
    // Refresh clears the hint from "old" to empty and asks the window to refresh its list once.
    EXPECT_EQ(TextOf(window->GetPaintManagerUI()->FindControl(L"l_HintInfo")), L"");
    EXPECT_EQ(window->refreshes, 1);
    feedback.DestroyHosted();
    feedback.DestroyWindow();

    CDialog_flashLogin quick(MakerCounting(&resets, &window));
    ASSERT_TRUE(quick.Create(IDD_HOST_FLASH_LOGIN, parent.wnd()));
    // The quick-login host publishes its window through a global.
    EXPECT_EQ(g_pFlashLoginWnd, window);
    RECT rect{};
    ::GetWindowRect(quick.Placeholder(), &rect);
    POINT at{rect.left, rect.top};
    ::ScreenToClient(quick.m_hWnd, &at);
    // Here the placeholder stands 4 x 3 dialog units in from the client origin, not at 0, 0.
    RECT units{4, 3, 0, 0};
    ::MapDialogRect(quick.m_hWnd, &units);
    EXPECT_EQ(at.x, units.left);
    EXPECT_EQ(at.y, units.top);
    quick.DestroyHosted();
    quick.DestroyWindow();

    // No input method in the factory-reset window's placeholder.
    Dialog_Reset_Device reset(MakerCounting(&resets, &window));
    ASSERT_TRUE(reset.Create(IDD_HOST_RESET_DEVICE, parent.wnd()));
    // A null context means no input method is associated with the placeholder.
    HIMC context = ::ImmGetContext(reset.Placeholder());
    EXPECT_EQ(context, nullptr);
    // Released only when one was obtained, so a failing expectation leaks nothing.
    if (context) ::ImmReleaseContext(reset.Placeholder(), context);
    reset.DestroyHosted();
    reset.DestroyWindow();
}

TEST(HostDialogs, WithoutAWindowTheHostIsAnEmptyPageAndForwardsNothing) {
    Parent parent;
    // A null maker: no window is made. Every forwarding call below must then do nothing, and the
    // placeholder must survive DestroyHosted.
    CDialog_BindDlg host(nullptr);
    ASSERT_TRUE(host.Create(IDD_HOST_BIND, parent.wnd()));
    EXPECT_EQ(host.Hosted(), nullptr);
    host.SetAccountTips(L"x");
    host.Reset();
    host.DestroyHosted();
    EXPECT_TRUE(::IsWindow(host.Placeholder()));
    host.DestroyWindow();
}

}  // namespace
