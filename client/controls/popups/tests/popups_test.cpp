// The client's popups as a user meets them: each opens from its skin with its texts and pictures
// and ends its modal run with the right result.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "PrefstoreAPI.h"
#include "popup_fixture.h"
#include "popups/ui_auto_hovering_msg.h"
#include "popups/ui_get_response_msgbox.h"
#include "popups/ui_msgbox.h"
#include "popups/ui_up_down_tips_wnd.h"
#include "popups/ui_yes_or_no_wnd.h"
#include "popups/skinned_window.h"

namespace popups_test {
namespace {

using namespace DuiLib;

// Clicks the named control once the modal run has started.
void ClickLater(CPaintManagerUI& pm, const wchar_t* name, UINT delayMs = 150) {
    // The lambda keeps a reference to pm, so the window must still exist when it runs. Each caller
    // calls ShowModal right after this, so the click lands during the modal run. A failed click is
    // reported with the control's name.
    duitest::RunLater([&pm, name] { EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, name))) << name; },
                      delayMs);
}

void ScreenshotLater(const wchar_t* name, UINT delayMs = 700) {
    // The default 700 ms comes before the 1000 ms clicks used with it, so the picture shows the
    // popup still open. An empty path fails the expectation.
    duitest::RunLater([name] { EXPECT_FALSE(ScreenshotOfPopups(name).empty()); }, delayMs);
}

// A wait box that is never polled here: its source answers nothing.
class SilentToken : public TokenResponseSource {
public:
    // Always reporting a wait means the box could never end through its source; this test only
    // creates the box and never runs it.
    TOKEN_STATUS GetResponse() override { return TOKEN_STATUS_WAIT_KEY; }
    void ExitWait() override {}
};

struct PopupKind {
    const char* label;
    std::function<std::unique_ptr<BasicWindow>()> make;
    const wchar_t* className;
};

using PopupClasses = PopupTest;

TEST_F(PopupClasses, OpenHiddenAndOwnedWithTheirClassAndEveryPictureOfTheirSkin) {
    // These are static so that the capture-less factory lambdas below can refer to them and they
    // outlive every window made.
    static int answer = 0;
    static SilentToken token;
    const PopupKind kinds[] = {
        {"msgbox", [] { return std::make_unique<UIMsgbox>(); }, L"PopupMsg_UIMsgbox"},
        {"wait box", [] { return std::make_unique<UIGetResponseMsgbox>(nullptr, token); },
         L"PopupMsg_UIResPonseMsgbox"},
        {"yes/no", [] { return std::make_unique<UIYes_or_NoWnd>(&answer); }, L"UIYes_or_NoWnd"},
        {"tips", [] { return std::make_unique<UIUpDownTipsWnd>(); }, L"PopupMsg_UIUpDownTipsWnd"},
        {"hint", [] { return std::make_unique<UIAutoHoveringMsg>(); }, L"PopupMsg_UIAutoHoveringMsg"},
    };
    for (const PopupKind& kind : kinds) {
        SCOPED_TRACE(kind.label);
        // A fresh window for each kind; DestroyWindow at the end of the iteration closes it before
        // the unique_ptr frees the object.
        std::unique_ptr<BasicWindow> window = kind.make();
        ASSERT_NO_FATAL_FAILURE(Create(*window));
        HWND hwnd = window->GetHWND();
        EXPECT_EQ(ClassOf(hwnd), kind.className);
        // Create leaves the popup hidden; only a modal run shows it.
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        EXPECT_EQ(::GetWindow(hwnd, GW_OWNER), owner_.get());
        EXPECT_EQ(window->GetAppModule(), APP_MODULE_POPUP);
        RECT rc = {};
        ::GetWindowRect(hwnd, &rc);
        // The owner is 200 by 100, so these bounds tell a window sized by its skin from one left
        // empty.
        EXPECT_GT(rc.right - rc.left, 200) << "sized by its skin";
        EXPECT_GT(rc.bottom - rc.top, 60);
        EXPECT_TRUE(window->IsInit());
        // The names of pictures that fail to load are compared with an empty list, so a failure
        // prints which files are missing.
        EXPECT_EQ(MissingPictures(*window->GetPaintManagerUI()), std::vector<std::wstring>());
        ::DestroyWindow(hwnd);
    }
}

// The popups the account windows and the password change open, from their skins alone: each ends
// a short margin below its last control (no band of blank under it), and every picture it names,
// the rows' icons included, loads.
TEST_F(PopupClasses, AccountPopupsEndCloseBelowTheirLastControl) {
    const wchar_t* const skins[] = {L"AppSkin_FastRegister.xml", L"AppSkin_FastRegisterStep2.xml",
                                    L"AppSkin_ResetPassword.xml"};
    for (const wchar_t* skin : skins) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(skin)));
        // SkinnedWindow gives plain BasicWindow only a class name and a skin file, so only the
        // skin's own layout is under test.
        popups::SkinnedWindow<BasicWindow> window(L"PopupTest_Skin", skin);
        ASSERT_NO_FATAL_FAILURE(Create(window));
        CPaintManagerUI& pm = *window.GetPaintManagerUI();
        // Layout runs first so that GetPos returns arranged positions and not zeros.
        duitest::Layout(pm);
        RECT client = {};
        ::GetClientRect(window.GetHWND(), &client);
        std::vector<CControlUI*> controls;
        pm.GetRoot()->CollectControls(controls);
        LONG lastBottom = 0;
        for (CControlUI* c : controls) {
            // Shown leaves that draw something: spacers and layouts only hold the others.
            if (!c->IsVisible() || c->GetInterface(L"IContainer") ||
                std::wstring(c->GetClass()) == L"ControlUI")
                continue;
            // With a client bottom of 400 and a lowest drawing leaf at 380, the margin is 20,
            // inside the allowed 10 to 30.
            lastBottom = std::max(lastBottom, c->GetPos().bottom);
        }
        // Fails a skin with no drawing leaf, where the margin checks below would mean nothing.
        EXPECT_GT(lastBottom, 0);
        EXPECT_LE(client.bottom - lastBottom, 30) << "blank below the last control";
        EXPECT_GE(client.bottom - lastBottom, 10) << "no margin below the last control";
        EXPECT_EQ(MissingPictures(pm), std::vector<std::wstring>());
        ::DestroyWindow(window.GetHWND());
    }
}

using MsgBox = PopupTest;

TEST_F(MsgBox, ShowsThePictureOfItsKindWithTitleAndText) {
    // Kinds 0 to 2 each show their own picture; kind 3 and the out-of-range -1 are expected to
    // leave the image's background empty.
    struct Case {
        int kind;
        const wchar_t* picture;
    } cases[] = {{0, L"RES\\finish.png"},
                 {1, L"RES\\AppSkin_Info.png"},
                 {2, L"RES\\alert.png"},
                 {3, nullptr},
                 {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        UIMsgbox box;
        ASSERT_NO_FATAL_FAILURE(Create(box));
        CPaintManagerUI& pm = *box.GetPaintManagerUI();
        box.SetMsg(c.kind, L"备份", L"备份完成，共备份了12个账号。");
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_title")), L"备份");
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_Info")), L"备份完成，共备份了12个账号。");
        CControlUI* image = duitest::Find(pm, L"l_image");
        ASSERT_NE(image, nullptr);
        // res_path turns the resource name into the path the box is expected to write; with no
        // picture, the expectation is an empty string.
        const std::wstring expected = c.picture ? PrefstoreAPI::res_path(c.picture) : L"";
        EXPECT_EQ(std::wstring(image->GetBkImage()), expected);
        if (c.picture) {
            EXPECT_NE(pm.GetImage(image->GetBkImage()), nullptr) << "the picture is installed";
        }
        // Only kind 1 runs modally, with a screenshot at 700 ms before the OK click at 1000 ms;
        // the other kinds are destroyed without a run.
        if (c.kind == 1) {
            ScreenshotLater(L"popup_msgbox");
            ClickLater(pm, L"btn_OK", 1000);
            EXPECT_EQ(box.ShowModal(), 1u);
        } else {
            ::DestroyWindow(box.GetHWND());
        }
    }
}

TEST_F(MsgBox, CloseButtonEndsTheRunWithOneLikeOK) {
    // Both buttons must end the run with 1, so the caller cannot tell closing from OK.
    for (const wchar_t* button : {L"btn_OK", L"btn_close"}) {
        auto box = std::make_unique<UIMsgbox>();
        ASSERT_NO_FATAL_FAILURE(Create(*box));
        box->SetMsg(2, L"提示", L"删除失败");
        ClickLater(*box->GetPaintManagerUI(), button);
        EXPECT_EQ(box->ShowModal(), 1u) << button;
        // Ending the run destroys the window; nothing here destroys it.
        EXPECT_FALSE(::IsWindow(box->GetHWND()));
        // The modal run disables the owner, and it must be enabled again when the run ends.
        EXPECT_TRUE(::IsWindowEnabled(owner_.get())) << "the owner is usable again";
    }
}

// The message box on a skin that lacks its OK button.
class MsgBoxWithoutOK : public UIMsgbox {
public:
    // Points DuiLib at a test skin folder whose message box skin has no btn_OK.
    CDuiString GetSkinFolder() override { return L"res\\PopupTest"; }
    CDuiString GetSkinFile() override { return L"AppSkin_MsgBox_NoOK.xml"; }
};

TEST_F(MsgBox, SkinWithoutOKNamesTheButtonOnceAndStillOpens) {
    // The watcher collects the texts of boxes with WireButton's missing-control caption; exactly
    // one box, naming btn_OK, is expected.
    duitest::BoxWatcher watcher(L"Can't find");
    MsgBoxWithoutOK box;
    ASSERT_NO_FATAL_FAILURE(Create(box));
    EXPECT_EQ(watcher.Texts(), std::vector<std::wstring>{L"btn_OK"});
    box.SetMsg(1, L"提示", L"没有确定按钮");
    EXPECT_EQ(duitest::Text(duitest::Find(*box.GetPaintManagerUI(), L"l_Info")), L"没有确定按钮");
    ClickLater(*box.GetPaintManagerUI(), L"btn_close");
    // btn_close is still wired, so the box can end its run without OK.
    EXPECT_EQ(box.ShowModal(), 1u);
}

using YesOrNo = PopupTest;

TEST_F(YesOrNo, EachButtonWritesItsAnswerAndEndsTheRunWithOne) {
    const struct {
        const wchar_t* button;
        int answer;
    } cases[] = {{L"btn_OK", 1}, {L"btn_Cancel", 0}, {L"btn_close", 0}};
    for (const auto& c : cases) {
        // The answer starts at 7, so every case, the zeros included, proves that the button wrote
        // it.
        int answer = 7;
        UIYes_or_NoWnd question(&answer);
        ASSERT_NO_FATAL_FAILURE(Create(question));
        CPaintManagerUI& pm = *question.GetPaintManagerUI();
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_title")), L"提示");
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_Info")), L"校验码无效或已过期，是否重新获取校验码？");
        if (c.answer == 1) ScreenshotLater(L"popup_yes_or_no");
        // In the OK case the 1000 ms delay lets the 700 ms screenshot catch the question while it
        // is open.
        ClickLater(pm, c.button, c.answer == 1 ? 1000 : 300);
        EXPECT_EQ(question.ShowModal(), 1u) << c.button;
        EXPECT_EQ(answer, c.answer) << c.button;
    }
}

TEST_F(YesOrNo, EscapeLeavesTheAnswerAsTheCallerSetIt) {
    int answer = 0;
    UIYes_or_NoWnd question(&answer);
    ASSERT_NO_FATAL_FAILURE(Create(question));
    HWND hwnd = question.GetHWND();
    // Escape is expected to end the run with IDCANCEL and not 1, without writing the answer.
    duitest::RunLater([hwnd] { ::PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 1); }, 150);
    EXPECT_EQ(question.ShowModal(), static_cast<UINT>(IDCANCEL));
    EXPECT_EQ(answer, 0);
}

using UpDownTips = PopupTest;

TEST_F(UpDownTips, ShowsItsTipsAndBothButtonsEndTheRunWithOne) {
    for (const wchar_t* button : {L"btn_ok", L"opt_close"}) {
        UIUpDownTipsWnd tips;
        ASSERT_NO_FATAL_FAILURE(Create(tips));
        CPaintManagerUI& pm = *tips.GetPaintManagerUI();
        EXPECT_NE(duitest::Text(duitest::Find(pm, L"l_Info")).find(L"上翻"), std::wstring::npos);
        if (std::wstring(button) == L"btn_ok") ScreenshotLater(L"popup_up_down_tips");
        ClickLater(pm, button, std::wstring(button) == L"btn_ok" ? 1000 : 300);
        EXPECT_EQ(tips.ShowModal(), 1u) << button;
    }
}

using AutoHoveringMsg = PopupTest;

TEST_F(AutoHoveringMsg, ShowsTheHintGivenBeforeCreationAndEndsOnCloseFromAnotherThread) {
    UIAutoHoveringMsg hint;
    // Text set before Create must show once the skin has loaded; text set afterwards must change
    // the same label.
    hint.SetHintText(L"正在更新配置文件，请稍等... ...");
    ASSERT_NO_FATAL_FAILURE(Create(hint));
    CControlUI* text = duitest::Find(*hint.GetPaintManagerUI(), L"l_text");
    EXPECT_EQ(duitest::Text(text), L"正在更新配置文件，请稍等... ...");
    hint.SetHintText(L"正在更新配置文件，请稍候……");
    EXPECT_EQ(duitest::Text(text), L"正在更新配置文件，请稍候……");

    std::thread closer;
    HWND hwnd = hint.GetHWND();
    ScreenshotLater(L"popup_auto_hovering");
    // The closing thread is started only once the modal run is under way. SendMessage from that
    // thread blocks until the window's own thread handles WM_CLOSE inside the modal loop. It is
    // joined after ShowModal returns.
    duitest::RunLater(
        [&closer, hwnd] { closer = std::thread([hwnd] { ::SendMessageW(hwnd, WM_CLOSE, 0, 0); }); }, 1000);
    // A close ends the run with 0, unlike the buttons of the other popups, which end it with 1.
    EXPECT_EQ(hint.ShowModal(), 0u);
    if (closer.joinable()) closer.join();
    EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace
}  // namespace popups_test
