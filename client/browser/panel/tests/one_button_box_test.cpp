// The main window's wait box: its buttons hidden, and closed from code whether or not a modal loop
// runs for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "basic_window.h"
#include "message_pump.h"
#include "test_driver.h"
#include "ui_msgbox_float.h"

namespace {

// A BasicWindow that only names a class and loads the message box skin, giving the static helpers
// a window with btn_OK, btn_close and l_Info to act on.
class WaitBox : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override { return L"PanelTestWaitBox"; }
    DuiLib::CDuiString GetSkinFolder() override { return L"res\\AppSkin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"AppSkin_MsgBox.xml"; }
};

TEST(OneButtonBox, HideButtonsThenCloseDestroysABoxShownWithoutALoop) {
    WaitBox box;
    box.CreateWnd(nullptr, WND_POS_NONE, APP_MODULE_POPUP);
    ASSERT_TRUE(::IsWindow(box.GetHWND()));
    // Shown without ShowModal, so no modal loop runs; Close must still destroy the window at once,
    // as the check right after it requires.
    box.ShowWindow(true, false);
    UIMsgBoxFloatOneBtn::HideButtons(&box);
    EXPECT_FALSE(box.GetPaintManagerUI()->FindControl(L"btn_OK")->IsVisible());
    EXPECT_FALSE(box.GetPaintManagerUI()->FindControl(L"btn_close")->IsVisible());
    EXPECT_TRUE(box.GetPaintManagerUI()->FindControl(L"l_Info")->IsVisible());
    UIMsgBoxFloatOneBtn::Close(&box);
    EXPECT_FALSE(::IsWindow(box.GetHWND()));
}

TEST(OneButtonBox, CloseFromAnotherThreadDestroysTheBoxOnItsOwnThread) {
    WaitBox box;
    box.CreateWnd(nullptr, WND_POS_NONE, APP_MODULE_POPUP);
    HWND window = box.GetHWND();
    box.ShowWindow(true, false);
    // Close runs on another thread, which is joined; the window can only go once this thread,
    // which owns it, pumps its messages, hence the wait.
    std::thread([&box] { UIMsgBoxFloatOneBtn::Close(&box); }).join();
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([window] { return !::IsWindow(window); }));
}

TEST(OneButtonBox, CloseEndsAModalLoop) {
    WaitBox box;
    box.CreateWnd(nullptr, WND_POS_NONE, APP_MODULE_POPUP);
    HWND window = box.GetHWND();
    // Scheduled before ShowModal because ShowModal blocks in its loop; the delayed Close must both
    // end that loop and leave the window destroyed when ShowModal returns.
    duitest::RunLater([&box] { UIMsgBoxFloatOneBtn::Close(&box); }, 100);
    box.ShowModal();
    EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
