// Image buttons drawn by their holder: what the mouse does to them through the holder's own
// messages, the clicks the holder gets, and the strip's picture drawn for each state.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"
#include "img_button.h"
#include "painted_buttons.h"

namespace {

using nqx::test::Canvas;

// Tests index this by CImgButton's frame constants, so a drawn pixel's colour tells which frame
// was drawn.
constexpr COLORREF kFrameColours[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};
// A 10 x 8 frame makes the button placed at (20, 10) cover CRect(20, 10, 30, 18).
constexpr int kFrameWidth = 10, kFrameHeight = 8;
constexpr UINT kFirstId = 4001, kSecondId = 4002;

// Four frames of one colour each, without alpha.
CImage Strip() {
    CImage strip;
    // Four 10-pixel frames side by side, giving a 40 x 8, 32-bit image.
    strip.Create(4 * kFrameWidth, kFrameHeight, 32);
    HDC dc = strip.GetDC();
    for (int f = 0; f < 4; ++f) {
        // Frame f spans x from 10f to 10f + 10; for example, frame 2 covers 20 to 30.
        const RECT r{f * kFrameWidth, 0, (f + 1) * kFrameWidth, kFrameHeight};
        HBRUSH brush = ::CreateSolidBrush(kFrameColours[f]);
        ::FillRect(dc, &r, brush);
        ::DeleteObject(brush);
    }
    // Paired with GetDC above; the image's DC is released before the strip is returned.
    strip.ReleaseDC();
    return strip;
}

// The holder: a hidden window that hands its messages to the buttons and notes the commands.
struct Holder {
    PaintedButtons buttons;
    // Every WM_COMMAND wParam reaching the holder, in arrival order.
    std::vector<WPARAM> commands;

    static LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // GWLP_USERDATA stays zero until the constructor stores this, so messages sent during
        // CreateWindowExW go straight to DefWindowProcW.
        auto* self = reinterpret_cast<Holder*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (self) {
            // Recorded before the buttons see the message, so the clicks they send to their holder
            // land here.
            if (message == WM_COMMAND) self->commands.push_back(wParam);
            LRESULT result = 0;
            // When OnMessage reports the message handled, its result is returned and default
            // handling is skipped.
            if (self->buttons.OnMessage(message, wParam, lParam, &result)) return result;
        }
        return ::DefWindowProcW(wnd, message, wParam, lParam);
    }

    Holder() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Holder::Proc;
        wc.lpszClassName = L"nqx_painted_buttons_holder";
        wc.hInstance = ::GetModuleHandleW(nullptr);
        ::RegisterClassW(&wc);
        window.reset(::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                       wc.hInstance, nullptr));
        ::SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        buttons.SetHolder(window.get());
        // The first button is at (20, 10) and the second at (40, 10), leaving a gap from x 30 to
        // 40. Only the first gets tip text.
        buttons.Add(kFirstId, CPoint(20, 10), Strip(), 4, SIZE{1, 1}, L"first");
        buttons.Add(kSecondId, CPoint(40, 10), Strip(), 4, SIZE{1, 1}, nullptr);
    }

    // The point is packed into lParam in holder client coordinates, as real mouse messages carry
    // it, and the key state goes in wParam.
    void Send(UINT message, int x, int y, WPARAM keys = 0) {
        ::SendMessageW(window.get(), message, keys, MAKELPARAM(x, y));
    }
    COLORREF DrawnAt(int x, int y) {
        // A fresh white 200 x 100 canvas, so any pixel outside a drawn button reads white.
        Canvas canvas(200, 100, RGB(255, 255, 255));
        buttons.Draw(canvas.dc());
        return canvas.At(x, y);
    }

    // Declared last, so it is destroyed first, while buttons and commands still exist for messages
    // its destruction sends to Proc.
    nqx::win::UniqueWindow window;
};

TEST(PaintedButtons, PressAndReleaseOverTheButtonSendsOneClick) {
    Holder h;
    ASSERT_TRUE(h.window);
    EXPECT_EQ(h.buttons.Rect(0), CRect(20, 10, 30, 18));
    EXPECT_EQ(h.buttons.HitTest(CPoint(25, 12)), 0);
    EXPECT_EQ(h.buttons.HitTest(CPoint(35, 12)), -1);  // between the two

    h.Send(WM_MOUSEMOVE, 25, 12);
    EXPECT_EQ(h.buttons.Frame(0), CImgButton::kFrameHover);
    EXPECT_EQ(h.DrawnAt(25, 12), kFrameColours[CImgButton::kFrameHover]);
    // The press takes capture for the holder, so the release comes back even if the mouse leaves
    // the window.
    h.Send(WM_LBUTTONDOWN, 25, 12, MK_LBUTTON);
    EXPECT_EQ(::GetCapture(), h.window.get());
    EXPECT_EQ(h.DrawnAt(25, 12), kFrameColours[CImgButton::kFramePressed]);
    EXPECT_TRUE(h.commands.empty()) << "a button clicks on release";
    // Released at (26, 13), off the press point but still inside the button, so it still counts as
    // a click.
    h.Send(WM_LBUTTONUP, 26, 13);
    ASSERT_EQ(h.commands.size(), 1u);
    // The button id is in the low word and BN_CLICKED in the high word, as a standard button
    // reports a click.
    EXPECT_EQ(h.commands[0], MAKEWPARAM(kFirstId, BN_CLICKED));
    EXPECT_EQ(::GetCapture(), nullptr);
    // The mouse is still over the button after the click, hence the hover frame.
    EXPECT_EQ(h.buttons.Frame(0), CImgButton::kFrameHover);

    // The mouse gone from the holder: the plain picture again; the other button never lit.
    h.Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(h.DrawnAt(25, 12), kFrameColours[CImgButton::kFrameNormal]);
    EXPECT_EQ(h.DrawnAt(45, 12), kFrameColours[CImgButton::kFrameNormal]);
    // (35, 12) lies in the gap between the buttons, where only the white canvas shows.
    EXPECT_EQ(h.DrawnAt(35, 12), RGB(255, 255, 255));
}

TEST(PaintedButtons, ReleasedElsewhereOrOnAnotherButtonIsNoClick) {
    Holder h;
    struct Case {
        const char* what;
        int upX, upY;
    } cases[] = {{"dragged off into the holder", 100, 50}, {"dragged onto the other button", 45, 12}};
    // One Holder serves both cases, so commands must stay empty across them.
    for (const Case& c : cases) {
        h.Send(WM_LBUTTONDOWN, 25, 12, MK_LBUTTON);
        // Leaving the button with the mouse button held drops it to the normal frame.
        h.Send(WM_MOUSEMOVE, c.upX, c.upY, MK_LBUTTON);
        EXPECT_EQ(h.buttons.Frame(0), CImgButton::kFrameNormal) << c.what << ": not pressed while outside";
        h.Send(WM_LBUTTONUP, c.upX, c.upY);
        EXPECT_TRUE(h.commands.empty()) << c.what;
    }
    // Capture taken away mid-press (another window, a menu) ends the press without a click.
    h.Send(WM_LBUTTONDOWN, 25, 12, MK_LBUTTON);
    ::ReleaseCapture();
    // ReleaseCapture sends WM_CAPTURECHANGED to the holder; the release that follows, even over
    // the button, must then give no click.
    h.Send(WM_LBUTTONUP, 25, 12);
    EXPECT_TRUE(h.commands.empty());
    EXPECT_EQ(h.buttons.Frame(0), CImgButton::kFrameNormal);
}

TEST(PaintedButtons, DisabledHiddenCheckedAndMovedButtons) {
    Holder h;
    // A disabled button is not hit, takes no capture and is drawn with the disabled frame.
    h.buttons.Enable(0, false);
    EXPECT_EQ(h.buttons.HitTest(CPoint(25, 12)), -1);
    h.Send(WM_MOUSEMOVE, 25, 12);
    h.Send(WM_LBUTTONDOWN, 25, 12, MK_LBUTTON);
    h.Send(WM_LBUTTONUP, 25, 12);
    EXPECT_TRUE(h.commands.empty());
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(h.DrawnAt(25, 12), kFrameColours[CImgButton::kFrameDisabled]);
    h.buttons.Enable(0, true);

    // Checked, it shows the pressed frame with no mouse involved.
    h.buttons.SetChecked(1, true);
    EXPECT_EQ(h.DrawnAt(45, 12), kFrameColours[CImgButton::kFramePressed]);

    // Hidden, it is neither hit nor drawn, so its pixels read white.
    h.buttons.Show(1, false);
    EXPECT_EQ(h.buttons.HitTest(CPoint(45, 12)), -1);
    EXPECT_EQ(h.DrawnAt(45, 12), RGB(255, 255, 255));
    h.Send(WM_LBUTTONDOWN, 45, 12, MK_LBUTTON);
    h.Send(WM_LBUTTONUP, 45, 12);
    EXPECT_TRUE(h.commands.empty());

    // Moved, it is drawn and clicked where it now stands, and no longer where it was.
    h.buttons.Show(1, true);
    // At (100, 50) the button covers 100 to 110 by 50 to 58, so (105, 55) is inside; it stays
    // checked, hence the pressed frame.
    h.buttons.MoveTo(1, CPoint(100, 50));
    EXPECT_EQ(h.buttons.HitTest(CPoint(45, 12)), -1);
    EXPECT_EQ(h.DrawnAt(45, 12), RGB(255, 255, 255));
    EXPECT_EQ(h.DrawnAt(105, 55), kFrameColours[CImgButton::kFramePressed]);
    h.Send(WM_LBUTTONDOWN, 105, 55, MK_LBUTTON);
    h.Send(WM_LBUTTONUP, 105, 55);
    ASSERT_EQ(h.commands.size(), 1u);
    EXPECT_EQ(LOWORD(h.commands[0]), kSecondId);
}

// The tip is made with the mouse's first move and covers only a button that shows.
TEST(PaintedButtons, TipsFollowTheButtons) {
    Holder h;
    // A move at (150, 80), over no button, is enough to create the tip window.
    h.Send(WM_MOUSEMOVE, 150, 80);
    HWND tip = nullptr;
    // Tip windows are top-level, so each one is checked and the one owned by the holder is kept.
    for (HWND w = ::FindWindowW(TOOLTIPS_CLASSW, nullptr); w;
         w = ::FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr))
        if (::GetWindow(w, GW_OWNER) == h.window.get()) tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1) << "only the button with a tip";
    const auto toolRect = [&] {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = h.window.get();
        tool.uId = 1;
        wchar_t text[32] = {};
        tool.lpszText = text;
        ::SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
        EXPECT_STREQ(text, L"first");
        return CRect(tool.rect);
    };
    EXPECT_EQ(toolRect(), h.buttons.Rect(0));
    h.buttons.Show(0, false);
    // Hiding the button empties its tool rectangle, so the tip covers nothing.
    EXPECT_TRUE(toolRect().IsRectEmpty());
    h.buttons.Show(0, true);
    h.buttons.MoveTo(0, CPoint(60, 40));
    // Moved to (60, 40), the tool covers 60 to 70 by 40 to 48, following the 10 x 8 frame.
    EXPECT_EQ(toolRect(), CRect(60, 40, 70, 48));
}

}  // namespace
