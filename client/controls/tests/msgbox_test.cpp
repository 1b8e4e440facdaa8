// The client message box: buttons by type, pictures by icon kind, results of every way to close it.
#include <gtest/gtest.h>

#include "canvas.h"
#include "dialog_msg_box.h"
#include "key_input.h"
#include "program_loop.h"
#include "resource.h"
#include "screenshot.h"
#include "ui_driver.h"

namespace {

// Top-level window text by which FindDialog locates the box. It is not the title passed to
// ShowMsg, which the tests read from the box's own title control instead.
constexpr wchar_t kBoxText[] = L"Norqix弹出对话框";

// A reading of the box taken while it is open, so the checks can run after the modal loop has
// returned and the window is gone.
struct BoxState {
    bool found = false;
    bool okVisible = false, cancelVisible = false, yesVisible = false, noVisible = false;
    // Both rectangles are in the box's client coordinates from RectInParent, so only their edges
    // relative to each other mean anything.
    RECT ok{}, text{};
    // The icon tests expect 32 x 32 for a kind whose IconPicture names a file, and 0 x 0 for the
    // kind whose IconPicture is empty.
    SIZE icon{};
    std::wstring title, message;
    int textLines = 0;
};

// A null box gives found false and every other field at its default, which is why each test
// asserts found before the rest.
BoxState ReadBox(HWND box) {
    BoxState s;
    s.found = box != nullptr;
    if (!box) return s;
    // IsWindowVisible is also false for every child of a hidden box, so this reading only suits a
    // shown box; LayoutOf replaces these flags for that reason.
    auto visible = [&](int id) { return ::IsWindowVisible(::GetDlgItem(box, id)) != FALSE; };
    s.okVisible = visible(IDOK);
    s.cancelVisible = visible(IDCANCEL);
    s.yesVisible = visible(IDYES);
    s.noVisible = visible(IDNO);
    s.ok = test_ui::RectInParent(::GetDlgItem(box, IDOK));
    s.text = test_ui::RectInParent(::GetDlgItem(box, IDC_MSGBOX_TEXT));
    RECT icon = test_ui::RectInParent(::GetDlgItem(box, IDC_MSGBOX_ICON));
    s.icon = {icon.right - icon.left, icon.bottom - icon.top};
    s.title = test_ui::TextOf(::GetDlgItem(box, IDC_MSGBOX_TITLE));
    s.message = test_ui::TextOf(::GetDlgItem(box, IDC_MSGBOX_TEXT));
    // EM_GETLINECOUNT counts lines as the text control lays them out, so it reflects wrapping as
    // well as explicit breaks.
    s.textLines = static_cast<int>(::SendMessageW(::GetDlgItem(box, IDC_MSGBOX_TEXT), EM_GETLINECOUNT, 0, 0));
    return s;
}

// How the test closes the box.
enum class Close { Ok, Cancel, CloseButton, Escape, Enter, Yes };

// BM_CLICK is sent and handled at once inside the modal loop. The keys are posted instead, so the
// box handles them from its loop after this returns.
void CloseBox(HWND box, Close how) {
    auto click = [&](int id) { ::SendMessageW(::GetDlgItem(box, id), BM_CLICK, 0, 0); };
    switch (how) {
        case Close::Ok:
            click(IDOK);
            break;
        case Close::Cancel:
            click(IDCANCEL);
            break;
        case Close::CloseButton:
            click(IDC_MSGBOX_CLOSE);
            break;
        case Close::Yes:
            click(IDYES);
            break;
        case Close::Escape:
        // Both keys go to the text control rather than to a button, with lParam 1 as a repeat
        // count of one.
        case Close::Enter:
            ::PostMessageW(::GetDlgItem(box, IDC_MSGBOX_TEXT), WM_KEYDOWN,
                           how == Close::Escape ? VK_ESCAPE : VK_RETURN, 1);
            break;
    }
}

// The reading and closing are queued with RunSoon before ShowMsg, because ShowMsg blocks in its
// modal loop until the box closes; the timer fires inside that loop, while the box exists. If
// FindDialog finds nothing, nothing here closes the box.
BoxState ShowAndClose(const wchar_t* text, UINT type, UINT icon, Close how, INT_PTR& result,
                      const wchar_t* screenshot = nullptr) {
    BoxState state;
    test_ui::RunSoon([&] {
        HWND box = test_ui::FindDialog(kBoxText);
        state = ReadBox(box);
        // The screenshot is taken before CloseBox, so it shows the box open.
        if (screenshot) nqx::test::SaveScreenshot(screenshot);
        if (box) CloseBox(box, how);
    });
    CDialog_MsgBox box;
    // state was filled by the timer action during this call, and result is written once the loop
    // ends.
    result = box.ShowMsg(nullptr, text, L"提示", type, icon);
    return state;
}

TEST(MsgBox, SingleOkSitsUnderTheTextAndShowsTheInformationPicture) {
    INT_PTR result = 0;
    BoxState s = ShowAndClose(L"备份文件已损坏", 0x10, 0x30, Close::Ok, result, L"client_msgbox");
    ASSERT_TRUE(s.found);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(s.okVisible);
    EXPECT_FALSE(s.cancelVisible || s.yesVisible || s.noVisible);
    // OK's left edge sits 102 pixels left of the text's right edge, and its top 5 below the text's
    // bottom. For example, text ending at right 300, bottom 80 puts OK at left 198, top 85.
    EXPECT_EQ(s.ok.left, s.text.right - 102);
    EXPECT_EQ(s.ok.top, s.text.bottom + 5);
    EXPECT_EQ(s.icon.cx, 32);
    EXPECT_EQ(s.icon.cy, 32);
    EXPECT_EQ(s.title, L"提示");
    EXPECT_EQ(s.message, L"备份文件已损坏");
}

TEST(MsgBox, EveryWayOfClosingGivesItsResult) {
    struct Case {
        UINT type;
        Close how;
        INT_PTR expected;
        // okCancel says whether Cancel should be visible for the row's type. The close button and
        // Escape are expected to give IDCANCEL like Cancel itself.
        bool okCancel;
    } cases[] = {
        {0x31, Close::Ok, IDOK, true},
        {0x31, Close::Cancel, IDCANCEL, true},
        {0x31, Close::CloseButton, IDCANCEL, true},
        {0x21, Close::Escape, IDCANCEL, true},
        {0x11, Close::Enter, IDOK, true},
        {0x30, Close::Enter, IDOK, false},
        {0x04, Close::Yes, IDYES, false},
    };
    for (const auto& c : cases) {
        INT_PTR result = 0;
        // The message differs from kBoxText; the box is found by its window text, not by its
        // message.
        BoxState s = ShowAndClose(L"确定要退出Norqix么？", c.type, 0x10, c.how, result);
        ASSERT_TRUE(s.found) << "type " << c.type;
        // The scoped enum has no stream operator, hence the cast to int.
        EXPECT_EQ(result, c.expected) << "type " << c.type << " close " << static_cast<int>(c.how);
        EXPECT_EQ(s.cancelVisible, c.okCancel);
    }
}

// The layout is read from a box made modeless and never shown (a shown box costs seconds here).
BoxState LayoutOf(const wchar_t* text, UINT type, UINT icon) {
    CDialog_MsgBox box;
    // The fields are set before Create, because the checks below expect the created box to show
    // them at once.
    box.m_strText = text;
    box.m_strTitle = L"Norqix";
    box.m_nType = type;
    box.m_nIcon = icon;
    // A failed Create yields a default BoxState with found false, which the callers assert on.
    if (!box.Create(IDD_MSGBOX)) return BoxState{};
    BoxState s = ReadBox(box.m_hWnd);
    // The WS_VISIBLE style bit of each child is read, since the box is never shown and
    // IsWindowVisible would call every child hidden.
    auto shown = [&](int id) {
        return (::GetWindowLongPtrW(::GetDlgItem(box.m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    };
    s.okVisible = shown(IDOK);
    s.cancelVisible = shown(IDCANCEL);
    s.yesVisible = shown(IDYES);
    s.noVisible = shown(IDNO);
    return s;
}

TEST(MsgBox, TypeBitsChooseTheButtons) {
    struct Case {
        UINT type;
        bool ok, cancel, yesNo;
    } cases[] = {{0, true, false, false},   {0x10, true, false, false}, {0x30, true, false, false},
                 {0x11, true, true, false}, {0x21, true, true, false},  {0x31, true, true, false},
                 {0x41, true, true, false}, {0x04, false, false, true}};
    for (const auto& c : cases) {
        BoxState s = LayoutOf(L"x", c.type, 0x30);
        ASSERT_TRUE(s.found);
        EXPECT_EQ(s.okVisible, c.ok) << "type " << c.type;
        EXPECT_EQ(s.cancelVisible, c.cancel) << "type " << c.type;
        EXPECT_EQ(s.yesVisible, c.yesNo) << "type " << c.type;
        EXPECT_EQ(s.noVisible, c.yesNo) << "type " << c.type;
        // LayoutOf always sets this title, so each row also checks that the type leaves the title
        // control's text alone.
        EXPECT_EQ(s.title, L"Norqix");
    }
}

TEST(MsgBox, IconKindsPickTheirPictures) {
    struct Case {
        UINT icon;
        int size;
    } cases[] = {{0x10, 32}, {0, 32}, {0x30, 32}, {0x20, 0}};
    for (const auto& c : cases) {
        BoxState s = LayoutOf(L"x", 0, c.icon);
        EXPECT_EQ(s.icon.cx, c.size) << "icon " << c.icon;
        EXPECT_EQ(s.icon.cy, c.size) << "icon " << c.icon;
    }
    // IconPicture is static, so the paths are checked without any window.
    EXPECT_STREQ(CDialog_MsgBox::IconPicture(0x10), L"RES\\alert.png");
    EXPECT_STREQ(CDialog_MsgBox::IconPicture(0), L"RES\\AppSkin_finish.png");
    EXPECT_STREQ(CDialog_MsgBox::IconPicture(0x30), L"RES\\AppSkin_Info.png");
    EXPECT_STREQ(CDialog_MsgBox::IconPicture(0x20), L"");
}

TEST(MsgBox, LongLineIsNotWrappedButExplicitBreaksAre) {
    EXPECT_EQ(
        LayoutOf(L"这是一行很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长的提示文字", 0, 0x30)
            .textLines,
        1);
    // The explicit break gives two lines while the long line above stays at one, so the text
    // control does not wrap at its width.
    EXPECT_EQ(LayoutOf(L"第一行\r\n第二行", 0, 0x30).textLines, 2);
}

TEST(MsgBox, OwnerIsDisabledWhileTheBoxRunsAndEnabledAfter) {
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                   nullptr, nullptr, nullptr);
    bool ownerEnabledDuring = true;
    HWND boxOwner = nullptr;
    test_ui::RunSoon([&] {
        HWND box = test_ui::FindDialog(kBoxText);
        // Read from inside the modal loop, the only time the owner can be seen disabled.
        ownerEnabledDuring = ::IsWindowEnabled(owner) != FALSE;
        boxOwner = ::GetWindow(box, GW_OWNER);
        CloseBox(box, Close::Ok);
    });
    CDialog_MsgBox box;
    // Type 0 shows only OK per TypeBitsChooseTheButtons, so Close::Ok must give IDOK.
    EXPECT_EQ(box.ShowMsg(owner, L"x", L"Norqix", 0, 0x30), IDOK);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_EQ(boxOwner, owner);
    // Checked after ShowMsg returns: the owner has to be enabled again.
    EXPECT_TRUE(::IsWindowEnabled(owner));
    ::DestroyWindow(owner);
}

// Tab takes the keyboard from button to button, and the button that has it is drawn with a mark:
// what the display shows of it changes as the keyboard comes and goes.
TEST(MsgBox, TheButtonWithTheKeyboardIsDrawnMarked) {
    // An ASSERT failing inside the lambda returns only from the lambda, so this flag and the
    // result check carry the outcome out to the test.
    bool ran = false;
    test_ui::RunSoon([&] {
        ran = true;
        HWND box = test_ui::FindDialog(kBoxText);
        ASSERT_NE(box, nullptr);
        for (int id : {IDOK, IDCANCEL}) {
            const HWND button = ::GetDlgItem(box, id);
            // Up to eight Tabs, each followed by 50 ms of the program's own pumping so that the
            // focus move is processed. The loop stops as soon as the button holds the focus.
            for (int i = 0; i < 8 && ::GetFocus() != button; ++i) {
                nqx::test::PostKey(VK_TAB);
                nqx::test::PumpAsTheProgramFor(50);
            }
            ASSERT_EQ(::GetFocus(), button) << "Tab never reached button " << id;
            // Pixels read while the button has the focus, compared with those after it leaves; any
            // difference counts as the mark.
            const std::vector<COLORREF> focused = nqx::test::ShownPixels(button);
            nqx::test::PostKey(VK_TAB);
            nqx::test::PumpAsTheProgramFor(50);
            ASSERT_NE(::GetFocus(), button);
            EXPECT_NE(focused, nqx::test::ShownPixels(button))
                << "button " << id << " shows no mark of the keyboard";
        }
        CloseBox(box, Close::Cancel);
    });
    CDialog_MsgBox box;
    EXPECT_EQ(box.ShowMsg(nullptr, L"确定要退出Norqix么？", L"提示", MB_OKCANCEL, 0x10), IDCANCEL);
    EXPECT_TRUE(ran);
}

}  // namespace
