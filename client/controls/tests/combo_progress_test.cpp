// The combo box's fixed colours and the progress bar's drawing and clicks on a real page.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "screenshot.h"
#include "widgets_dialog.h"

namespace {

using nqx::test::Canvas;
using widgets_test::Click;
using widgets_test::CountColour;
using widgets_test::Settle;

// One shared widgets dialog serves the whole suite. Settings changed by a test stay for the tests
// after it, so tests that change flags set them back at their end.
class ComboProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = widgets_test::ShowWidgetsDialog();
        // The sites are added once, in this order. ComboOpensAndChoosesByKeys relies on index 1
        // being the second of them.
        for (const wchar_t* site : {L"网站登录", L"邮箱", L"银行卡", L"其他"}) shared_->combo.AddString(site);
    }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override {
        ASSERT_NE(dlg.m_hWnd, nullptr);
        // Clicks recorded by earlier tests are dropped, so the counts in
        // ClicksReachTheWindowAroundThePage start from zero.
        dlg.progressClicks.clear();
    }
    // The bar painted into a canvas of its size.
    std::unique_ptr<Canvas> Paint(CProgressCtrlEx& bar) {
        RECT r{};
        bar.GetClientRect(&r);
        // A client rectangle starts at 0,0, so its right and bottom are the bar's width and
        // height.
        auto canvas = std::make_unique<Canvas>(r.right, r.bottom);
        CDC dc(canvas->dc());
        bar.PaintTo(dc);
        return canvas;
    }
    static std::unique_ptr<WidgetsDialog> shared_;
    WidgetsDialog& dlg = *shared_;
};
std::unique_ptr<WidgetsDialog> ComboProgress::shared_;

TEST_F(ComboProgress, ComboTextsAreBlackOnWhiteForEveryPart) {
    CMyComboBox& combo = dlg.combo;
    HDC dc = ::GetDC(combo.m_hWnd);
    COMBOBOXINFO info{sizeof(info)};
    ASSERT_TRUE(::GetComboBoxInfo(combo.m_hWnd, &info));
    const struct {
        HWND target;
        UINT message;
        HWND from;
    } cases[] = {
        {combo.m_hWnd, WM_CTLCOLORLISTBOX, info.hwndList},  // the drop-down list asks the combo box
        {combo.m_hWnd, WM_CTLCOLOREDIT, combo.m_hWnd},
        {dlg.m_hWnd, WM_CTLCOLOREDIT, combo.m_hWnd},  // the field asks the page, which passes it on
        {dlg.m_hWnd, WM_CTLCOLORSTATIC, combo.m_hWnd},
    };
    // Each case sends a colour message as the system would. The first two ask the combo box
    // directly; the last two ask the dialog, naming the combo box as the sender.
    for (const auto& c : cases) {
        ::SetTextColor(dc, RGB(1, 2, 3));
        ::SetBkColor(dc, RGB(4, 5, 6));
        // The text and background are first set to odd colours, so matching values can only come
        // from the handler, not from defaults left in the DC.
        auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(
            c.target, c.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c.from)));
        EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 0)) << c.message;
        EXPECT_EQ(::GetBkColor(dc), RGB(255, 255, 255)) << c.message;
        LOGBRUSH lb{};
        // A handle that is not a brush makes GetObjectW fail; the assert stops before lb is read.
        ASSERT_TRUE(::GetObjectW(brush, sizeof(lb), &lb)) << c.message;
        EXPECT_EQ(lb.lbColor, RGB(255, 255, 255)) << c.message;
    }
    ::ReleaseDC(combo.m_hWnd, dc);
}

TEST_F(ComboProgress, ComboOpensAndChoosesByKeys) {
    CMyComboBox& combo = dlg.combo;
    combo.SetCurSel(0);
    combo.SetFocus();
    ::SendMessageW(combo.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(combo.GetCurSel(), 1);
    ::SendMessageW(combo.m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(::SendMessageW(combo.m_hWnd, CB_GETDROPPEDSTATE, 0, 0));
    // Pumping lets the opened list paint before the screenshot is taken.
    nqx::test::PumpMessagesFor(50);
    EXPECT_FALSE(nqx::test::SaveScreenshot(L"combo_dropdown_open").empty());
    ::SendMessageW(combo.m_hWnd, CB_SHOWDROPDOWN, FALSE, 0);
    CString text;
    combo.GetLBText(combo.GetCurSel(), text);
    EXPECT_EQ(text, L"邮箱");
}

TEST_F(ComboProgress, TextFollowedByThePercentOfTheUpperBound) {
    CProgressCtrlEx& bar = dlg.progress;
    const struct {
        int lower, upper, pos;
        bool percent;
        const wchar_t* text;
    } cases[] = {
        {0, 100, 42, true, L"备份42%   "},
        {10, 20, 15, true, L"备份75%   "},  // of the upper bound, not of the range
        {0, 100, 42, false, L"备份"},
        {0, 0, 0, true, L"备份0%   "},  // an empty range neither divides by zero nor draws a bar
    };
    for (const auto& c : cases) {
        bar.SetRange32(c.lower, c.upper);
        bar.SetPos(c.pos);
        bar.m_bShowPercent = c.percent;
        EXPECT_EQ(bar.GetBarText(), c.text);
        // The painted canvas is thrown away. This only paints every case once, including the empty
        // range.
        Paint(bar);
    }
    // The flag is set back because the bar is shared with the later tests.
    bar.m_bShowPercent = true;
}

TEST_F(ComboProgress, BarFillsItsFractionAndTextChangesColourOverIt) {
    CProgressCtrlEx& bar = dlg.progress;
    RECT r{};
    bar.GetClientRect(&r);
    // The bar's inner width leaves out a one-pixel frame on each side.
    const int inner = r.right - 2;
    const struct { int lower, upper, pos; } cases[] = {{10, 20, 15}, {0, 100, 42}};
    for (const auto& c : cases) {
        bar.SetRange32(c.lower, c.upper);
        bar.SetPos(c.pos);
        const auto canvas = Paint(bar);
        // Unlike the text, the fill follows the range. For 10 to 20 at 15 the fraction is 5 / 10,
        // so the edge is 1 + inner / 2. The samples 3 pixels to each side, on row 2, lie inside
        // the frame.
        const int edge = 1 + inner * (c.pos - c.lower) / (c.upper - c.lower);
        EXPECT_EQ(canvas->At(edge - 3, 2), bar.m_crBar) << c.pos;
        EXPECT_EQ(canvas->At(edge + 3, 2), bar.m_crBack) << c.pos;
        // In the middle row, the first and last columns have the same colour: both are frame.
        EXPECT_EQ(canvas->At(0, r.bottom / 2), canvas->At(r.right - 1, r.bottom / 2));  // the frame
    }
    // At 90 % the right-aligned text lies partly over the bar: white there, grey beyond.
    bar.SetRange32(0, 100);
    bar.SetPos(90);
    const auto canvas = Paint(bar);
    // At 90 % the edge lies 1 + inner * 90 / 100 from the left. The text is checked on each side
    // of it.
    const int edge = 1 + inner * 90 / 100;
    EXPECT_GT(CountColour(*canvas, RECT{edge, 1, r.right - 1, r.bottom - 1}, bar.m_crText), 0);
    EXPECT_EQ(CountColour(*canvas, RECT{edge, 1, r.right - 1, r.bottom - 1}, bar.m_crTextOnBar), 0);
    EXPECT_GT(CountColour(*canvas, RECT{1, 1, edge, r.bottom - 1}, bar.m_crTextOnBar), 0);
    EXPECT_EQ(CountColour(*canvas, RECT{1, 1, edge, r.bottom - 1}, bar.m_crText), 0);
    // Nothing of the text left of the middle with the end alignment.
    EXPECT_EQ(CountColour(*canvas, RECT{1, 1, r.right / 2, r.bottom - 1}, bar.m_crBar),
              (r.right / 2 - 1) * (r.bottom - 2));
}

TEST_F(ComboProgress, VerticalBarFillsFromTheBottom) {
    CProgressCtrlEx& bar = dlg.vertical;
    bar.SetRange32(0, 100);
    bar.SetPos(25);
    bar.m_bShowPercent = false;
    RECT r{};
    bar.GetClientRect(&r);
    const auto canvas = Paint(bar);
    // At 25 %, a row 3 pixels above the bottom lies in the fill; a row 3 pixels below the top lies
    // in the empty part.
    EXPECT_EQ(canvas->At(r.right / 2, r.bottom - 3), bar.m_crBar);
    EXPECT_EQ(canvas->At(r.right / 2, 3), bar.m_crBack);
    EXPECT_NE(bar.m_fontVertical.m_hObject, nullptr);  // made once, on the first paint
}

TEST_F(ComboProgress, ClicksReachTheWindowAroundThePage) {
    // A click on the page's bar is recorded by the dialog, two levels up. The check below shows
    // the bar stored that window as its notify target.
    Click(dlg.pageProgress.m_hWnd, 10, 10);
    ASSERT_EQ(dlg.progressClicks.size(), 1u);
    EXPECT_EQ(dlg.progressClicks[0], IDC_W_PAGE_PROGRESS);
    EXPECT_EQ(dlg.pageProgress.m_hNotifyWnd, dlg.m_hWnd);  // the grandparent
    // A bar right on the window, whose parent has no parent: the parent hears it.
    Click(dlg.progress.m_hWnd, 10, 5);
    ASSERT_EQ(dlg.progressClicks.size(), 2u);
    EXPECT_EQ(dlg.progressClicks[1], IDC_W_PROGRESS);

    // The arrow is set first, so an unchanged cursor after the move shows the non-clickable bar
    // left it alone. The clickable bar is expected to switch it to the hand.
    HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    ::SetCursor(arrow);
    ::SendMessageW(dlg.progress.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5));
    EXPECT_EQ(::GetCursor(), arrow);
    dlg.progress.m_bClickable = true;
    ::SendMessageW(dlg.progress.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    dlg.progress.m_bClickable = false;
}

TEST_F(ComboProgress, Screenshot) {
    dlg.progress.SetRange32(0, 100);
    dlg.progress.SetPos(42);
    dlg.vertical.SetRange32(0, 100);
    dlg.vertical.SetPos(60);
    dlg.pageProgress.SetWindowText(L"存储空间 ");
    dlg.pageProgress.SetRange32(0, 200);
    dlg.pageProgress.SetPos(150);
    // Centred text on the page bar shows the third alignment in the picture. Settle lets
    // everything repaint before the capture.
    dlg.pageProgress.m_nTextAlign = CProgressCtrlEx::kAlignCenter;
    dlg.combo.SetCurSel(2);
    Settle(dlg.m_hWnd);
    EXPECT_FALSE(nqx::test::SaveScreenshot(L"progress_bars_and_combo").empty());
}

}  // namespace
