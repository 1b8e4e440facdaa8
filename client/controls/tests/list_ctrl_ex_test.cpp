// The owner-drawn report list and its header on a real page: rows, cells, hot row, selection,
// links, keys and scrolling, read back from what the window shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "client_setting.h"
#include "screenshot.h"
#include "widgets_dialog.h"

namespace {

using nqx::test::Canvas;
using widgets_test::Capture;
using widgets_test::Click;
using widgets_test::CountColour;
using widgets_test::CountDark;
using widgets_test::Settle;

// One WidgetsDialog is shared by the whole suite. Its list gets three columns, aligned left,
// centre and right, and twelve rows of the same texts. SetUp puts back every piece of state a test
// can change: the fill hook, the recorded link clicks, selection, focus, scroll position and
// hover. This keeps each test independent of the order the tests run in.
class ListCtrlEx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = widgets_test::ShowWidgetsDialog();
        CListCtrlEx& list = shared_->list;
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, L"名称", LVCFMT_LEFT, 150);
        list.InsertColumn(1, L"操作", LVCFMT_CENTER, 100);
        list.InsertColumn(2, L"大小", LVCFMT_RIGHT, 110);
        // Twelve rows are more than the list shows at once, which the scroll test needs in order
        // to move the top index.
        for (int i = 0; i < 12; ++i) {
            CString name;
            name.Format(L"备份 %d", i + 1);
            list.InsertItem(i, name);
            list.SetItemText(i, 1, L"详情");
            list.SetItemText(i, 2, L"12 KB");
        }
    }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override {
        ASSERT_NE(dlg.m_hWnd, nullptr);
        // A null fill hook leaves the cell records as the dialog builds them. Tests that need
        // other cells set their own hook.
        dlg.fill = nullptr;
        dlg.linkClicks.clear();
        // Item -1 applies the state change to every row, so no selection or focus is left over
        // from an earlier test.
        list().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        // Scrolls back to the top after the scroll test.
        list().EnsureVisible(0, FALSE);
        ::SendMessageW(list().m_hWnd, WM_MOUSELEAVE, 0, 0);
        ::SetFocus(nullptr);
    }
    CListCtrlEx& list() { return dlg.list; }
    // The whole row's rectangle, in the list's client coordinates. Cell below gives one column's
    // label rectangle.
    RECT Row(int row) {
        RECT r{};
        ListView_GetItemRect(list().m_hWnd, row, &r, LVIR_BOUNDS);
        return r;
    }
    RECT Cell(int row, int column) {
        RECT r{};
        ListView_GetSubItemRect(list().m_hWnd, row, column, LVIR_LABEL, &r);
        return r;
    }
    static std::unique_ptr<WidgetsDialog> shared_;
    WidgetsDialog& dlg = *shared_;
};
std::unique_ptr<WidgetsDialog> ListCtrlEx::shared_;

TEST_F(ListCtrlEx, UntouchedRecordsShowEmptyWhiteRowsOverTheSeparatorColour) {
    // A hook that changes nothing, so each row shows only what an untouched record draws.
    dlg.fill = [](tagLISTCELLDATA&) {};
    Settle(list().m_hWnd);
    const RECT r0 = Row(0), r1 = Row(1);
    EXPECT_EQ(r0.bottom - r0.top, CListCtrlEx::kRowHeight);
    EXPECT_EQ(r1.top, r0.bottom);
    const auto shot = Capture(list().m_hWnd);
    // Each row is painted one pixel short. Every pixel above the last line must be white: a
    // 250-pixel-wide area that is kRowHeight-1 tall counts exactly 250*(kRowHeight-1) white
    // pixels.
    const RECT inside{r0.left, r0.top, r0.left + 250, r0.bottom - 1};
    EXPECT_EQ(CountColour(*shot, inside, RGB(255, 255, 255)),
              (inside.right - inside.left) * (inside.bottom - inside.top));
    // The row's last line shows the background colour as a separator, so a one-line strip 250 wide
    // counts 250.
    const RECT separator{r0.left, r0.bottom - 1, r0.left + 250, r0.bottom};
    EXPECT_EQ(CountColour(*shot, separator, g_clientSetting.backgroundColor), 250);
    // The header: 40 pixels, white, with its grey texts and no other colour.
    RECT header{};
    ::GetWindowRect(list().GetSkinHeader().m_hWnd, &header);
    EXPECT_EQ(header.bottom - header.top, CSkinHeaderCtrl::kHeight);
    // The capture of the list includes its header, so (2, 2) falls in the header's white area.
    EXPECT_EQ(shot->At(2, 2), RGB(255, 255, 255));
    EXPECT_GT(CountDark(*shot, RECT{0, 0, 150, 40}), 20);
    EXPECT_GT(dlg.queries, 0);
}

// A cell's draw format is ellipsis, single line and vertical centring, plus the alignment taken
// from its column: LVCFMT_LEFT gives 0, LVCFMT_CENTER gives DT_CENTER and LVCFMT_RIGHT gives
// DT_RIGHT.
TEST_F(ListCtrlEx, RecordAsksForEachCellWithItsPlaceAndColumnAlignment) {
    const struct {
        int column;
        UINT align;
    } cases[] = {{0, 0}, {1, DT_CENTER}, {2, DT_RIGHT}};
    for (const auto& c : cases) {
        const tagLISTCELLDATA* cell = list().GetCellData(3, c.column);
        EXPECT_EQ(cell->row, 3);
        EXPECT_EQ(cell->column, c.column);
        EXPECT_EQ(cell->format, UINT(DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER) | c.align) << c.column;
        EXPECT_EQ(cell->text, list().GetItemText(3, c.column));  // what the page put in
        EXPECT_EQ(cell->fontSize, g_clientSetting.listItemFontSize);
        EXPECT_EQ(cell->hotBackColor, RGB(242, 242, 242));
        EXPECT_FALSE(cell->selected);
    }
}

// Right alignment is checked by splitting the cell at its middle: the left half must hold no dark
// text pixels and the right half more than ten. The header's column 2 is checked the same way over
// its top 40 pixels.
TEST_F(ListCtrlEx, RightAlignedColumnDrawsCellAndHeaderTextAtTheRight) {
    Settle(list().m_hWnd);
    const auto shot = Capture(list().m_hWnd);
    const RECT cell = Cell(0, 2);
    const int mid = (cell.left + cell.right) / 2;
    EXPECT_EQ(CountDark(*shot, RECT{cell.left, cell.top, mid, cell.bottom - 1}), 0);
    EXPECT_GT(CountDark(*shot, RECT{mid, cell.top, cell.right, cell.bottom - 1}), 10);
    RECT head{};
    Header_GetItemRect(list().GetSkinHeader().m_hWnd, 2, &head);
    const int headMid = (head.left + head.right) / 2;
    EXPECT_EQ(CountDark(*shot, RECT{head.left, 0, headMid, 40}), 0);
    EXPECT_GT(CountDark(*shot, RECT{headMid, 0, head.right, 40}), 10);
    // The left column keeps to the left.
    const RECT first = Cell(0, 0);
    EXPECT_GT(CountDark(*shot, RECT{first.left, first.top, first.left + 60, first.bottom - 1}), 10);
}

TEST_F(ListCtrlEx, AmpersandIsShownItself) {
    // Only row 0, column 0 gets the text with an ampersand.
    dlg.fill = [](tagLISTCELLDATA& cell) {
        if (cell.row == 0 && cell.column == 0) cell.text = L"A&B";
    };
    RECT client{};
    list().GetClientRect(&client);
    const RECT row = Row(0);
    Canvas drawn(client.right, client.bottom);
    // DrawItem is called straight into an off-screen canvas, so the result does not depend on what
    // the window last painted.
    DRAWITEMSTRUCT item{ODT_LISTVIEW, IDC_W_LIST, 0, ODA_DRAWENTIRE, 0, list().m_hWnd, drawn.dc(), row, 0};
    list().DrawItem(&item);

    // The same text drawn as it should look: literally, and with "&" taken as a prefix.
    auto reference = [&](UINT prefix) {
        // These steps rebuild the list's text drawing by hand: CreatePointFont takes tenths of a
        // point, then the cell rectangle is moved to x 0, shifted 2 right and shrunk by 3 on every
        // side. The pixel-for-pixel match below depends on this layout, so it has to change
        // whenever DrawItem's text placement changes.
        auto c = std::make_unique<Canvas>(client.right, client.bottom);
        CFont font;
        font.CreatePointFont(g_clientSetting.listItemFontSize * 10, L"微软雅黑");
        HGDIOBJ old = ::SelectObject(c->dc(), font);
        ::SetTextColor(c->dc(), g_clientSetting.listTextColor);
        ::SetBkColor(c->dc(), RGB(255, 255, 255));
        RECT r = Cell(0, 0);
        r.left = 0;
        ::OffsetRect(&r, 2, 0);
        ::InflateRect(&r, -3, -3);
        ::DrawTextW(c->dc(), L"A&B", 3, &r, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | prefix);
        ::SelectObject(c->dc(), old);
        return c;
    };
    const auto literal = reference(DT_NOPREFIX);
    const auto prefixed = reference(0);
    int sameAsLiteral = 0, sameAsPrefixed = 0, total = 0;
    // Compares every line of row 0 above the separator and the first 100 columns. The drawing has
    // to match the DT_NOPREFIX reference exactly and differ from the one where "&" underlines the
    // next letter.
    for (int y = row.top; y < row.bottom - 1; ++y)
        for (int x = 0; x < 100; ++x) {
            ++total;
            sameAsLiteral += drawn.At(x, y) == literal->At(x, y);
            sameAsPrefixed += drawn.At(x, y) == prefixed->At(x, y);
        }
    EXPECT_EQ(sameAsLiteral, total);
    EXPECT_LT(sameAsPrefixed, total);
}

TEST_F(ListCtrlEx, ProgressCellsFillTheirShareOfTheBar) {
    const struct {
        int value;
        int share;  // percent of the bar filled
    } cases[] = {{50, 50}, {250, 100}, {-3, 0}};
    for (const auto& c : cases) {
        // Capturing c by reference is enough because DrawItem runs synchronously inside the same
        // loop pass.
        dlg.fill = [&](tagLISTCELLDATA& cell) {
            if (cell.row != 0 || cell.column != 2) return;
            cell.progressMax = 100;
            cell.progressValue = c.value;
            cell.progressColor = RGB(1, 2, 200);
        };
        RECT client{};
        list().GetClientRect(&client);
        Canvas drawn(client.right, client.bottom);
        const RECT row = Row(0);
        DRAWITEMSTRUCT item{ODT_LISTVIEW, IDC_W_LIST, 0, ODA_DRAWENTIRE, 0, list().m_hWnd,
                            drawn.dc(),   row,        0};
        list().DrawItem(&item);
        RECT bar = Cell(0, 2);
        ::InflateRect(&bar, -10, -10);
        const int width = bar.right - bar.left;
        const int filled =
            CountColour(drawn, RECT{bar.left, bar.top + 1, bar.right, bar.top + 2}, RGB(1, 2, 200));
        EXPECT_NEAR(filled, width * c.share / 100, 1) << c.value;
    }
}

TEST_F(ListCtrlEx, ColumnsCannotBeResizedAndTheHeaderKeepsTheCursor) {
    HWND header = list().GetSkinHeader().m_hWnd;
    RECT head{};
    Header_GetItemRect(header, 0, &head);
    const int width = list().GetColumnWidth(0);
    // The point sits on column 0's right divider. It is dragged 60 pixels right and then
    // double-clicked, which on a standard header would resize or auto-fit the column. The width
    // must stay the same after both.
    const int x = head.right, y = 20;
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 60, y));
    ::SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x + 60, y));
    EXPECT_EQ(list().GetColumnWidth(0), width);
    ::SendMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    EXPECT_EQ(list().GetColumnWidth(0), width);

    HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    ::SetCursor(arrow);
    // The header handles WM_SETCURSOR itself (it returns TRUE) and leaves the arrow in place, so
    // no resize cursor appears over a divider.
    EXPECT_EQ(::SendMessageW(header, WM_SETCURSOR, reinterpret_cast<WPARAM>(header),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(::GetCursor(), arrow);
}

TEST_F(ListCtrlEx, HotRowFollowsTheMouseAndRepaintsOnlyTheTwoRows) {
    HWND wnd = list().m_hWnd;
    Settle(wnd);
    const RECT r2 = Row(2), r3 = Row(3);
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, (r2.top + r2.bottom) / 2));
    EXPECT_EQ(list().GetHotRow(), 2);
    ::ValidateRect(wnd, nullptr);
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, (r3.top + r3.bottom) / 2));
    EXPECT_EQ(list().GetHotRow(), 3);
    HRGN update = ::CreateRectRgn(0, 0, 0, 0);
    ::GetUpdateRgn(wnd, update, FALSE);
    HRGN expected = ::CreateRectRgn(r2.left, r2.top, r2.right, r2.bottom);
    HRGN third = ::CreateRectRgn(r3.left, r3.top, r3.right, r3.bottom);
    ::CombineRgn(expected, expected, third, RGN_OR);
    EXPECT_TRUE(::EqualRgn(update, expected));
    ::DeleteObject(update);
    ::DeleteObject(expected);
    ::DeleteObject(third);

    ::UpdateWindow(wnd);
    auto shot = Capture(wnd);
    // The hot row's background is (242, 242, 242). The row the mouse left goes back to white, and
    // after the mouse leaves the list no row is hot (-1).
    EXPECT_EQ(shot->At(r3.right - 3, r3.top + 3), RGB(242, 242, 242));
    EXPECT_EQ(shot->At(r2.right - 3, r2.top + 3), RGB(255, 255, 255));
    nqx::test::SaveScreenshot(L"list_hot_row");

    ::SendMessageW(wnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(list().GetHotRow(), -1);
    ::UpdateWindow(wnd);
    shot = Capture(wnd);
    EXPECT_EQ(shot->At(r3.right - 3, r3.top + 3), RGB(255, 255, 255));
}

TEST_F(ListCtrlEx, ClickSelectsRowsKeysMoveAndLinksTellThePage) {
    HWND wnd = list().m_hWnd;
    const RECT plain = Cell(0, 0), link = Cell(1, 1);
    Click(wnd, plain.left + 10, plain.top + 10);
    EXPECT_EQ(::GetFocus(), wnd);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_TRUE(dlg.linkClicks.empty());

    // With the dialog's own cell data, a click in column 1 counts as a link. The page records it
    // as the pair (row, column), and the click also selects that row.
    Click(wnd, (link.left + link.right) / 2, link.top + 10);
    ASSERT_EQ(dlg.linkClicks.size(), 1u);
    EXPECT_EQ(dlg.linkClicks[0], std::make_pair(1, 1));
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 1);

    ::SendMessageW(wnd, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(wnd, WM_KEYUP, VK_DOWN, 0);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), 2);

    // The selected row: selection colours on the focused list, the setting's when not focused.
    Settle(wnd);
    const RECT r2 = Row(2);
    const tagLISTCELLDATA* cell = list().GetCellData(2, 1);
    EXPECT_TRUE(cell->selected);
    auto shot = Capture(wnd);
    // A focused list paints its selected row (0, 153, 255). Once the focus is taken away, the row
    // switches to the setting's listSelectedBackColor.
    EXPECT_EQ(shot->At(r2.right - 3, r2.top + 3), RGB(0, 153, 255));
    nqx::test::SaveScreenshot(L"list_selected_row");
    ::SetFocus(nullptr);
    Settle(wnd);
    shot = Capture(wnd);
    EXPECT_EQ(shot->At(r2.right - 3, r2.top + 3), g_clientSetting.listSelectedBackColor);
}

// A list made at run time skins its header when it is created; a click below its rows takes the
// focus and leaves the selection as it was.
TEST_F(ListCtrlEx, CreatedListSkinsItsHeaderAndAClickBelowTheRowsOnlyTakesTheFocus) {
    CListCtrlEx made;
    // LVS_OWNERDRAWFIXED makes the list draw through DrawItem. The header and the row height must
    // also be applied to a list created this way, not only to one bound from a template.
    ASSERT_TRUE(made.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
                            CRect(10, 330, 300, 470), &dlg, 4010));
    made.InsertColumn(0, L"名称", LVCFMT_LEFT, 200);
    made.InsertItem(0, L"一");
    made.InsertItem(1, L"二");
    ASSERT_NE(made.GetSkinHeader().m_hWnd, nullptr);
    RECT header{}, row{};
    ::GetWindowRect(made.GetSkinHeader().m_hWnd, &header);
    EXPECT_EQ(header.bottom - header.top, CSkinHeaderCtrl::kHeight);
    ListView_GetItemRect(made.m_hWnd, 1, &row, LVIR_BOUNDS);
    EXPECT_EQ(row.bottom - row.top, CListCtrlEx::kRowHeight);
    made.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ::SetFocus(nullptr);
    // Twenty pixels below the last row hits no item. The click has to focus the list without
    // clearing row 0's selection.
    Click(made.m_hWnd, 20, row.bottom + 20);
    EXPECT_EQ(::GetFocus(), made.m_hWnd);
    EXPECT_EQ(made.GetNextItem(-1, LVNI_SELECTED), 0);
    // Destroyed here, before the CListCtrlEx member goes out of scope at the end of the test.
    made.DestroyWindow();
}

TEST_F(ListCtrlEx, ScrollsAndDrawsTheRowsThatComeIntoView) {
    HWND wnd = list().m_hWnd;
    const int top = ListView_GetTopIndex(wnd);
    ::SendMessageW(wnd, WM_VSCROLL, SB_LINEDOWN, 0);
    ::SendMessageW(wnd, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_GT(ListView_GetTopIndex(wnd), top);
    ::SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    Settle(wnd);
    const int first = ListView_GetTopIndex(wnd);
    const RECT cell = Cell(first, 0);
    const auto shot = Capture(wnd);
    EXPECT_GT(CountDark(*shot, RECT{cell.left, cell.top, cell.left + 80, cell.bottom - 1}), 10);
    EXPECT_EQ(shot->At(cell.left + 120, cell.bottom - 1), g_clientSetting.backgroundColor);
}

TEST_F(ListCtrlEx, Screenshot) {
    // Copies each item's text, turns column 1 into blue links and makes the first cell bold.
    // Together with the selected row 1 and the hovered row 3, the saved image shows every row
    // state at once.
    dlg.fill = [this](tagLISTCELLDATA& cell) {
        cell.text = list().GetItemText(cell.row, cell.column);
        cell.link = cell.column == 1;
        cell.bold = cell.row == 0 && cell.column == 0;
        if (cell.link) cell.textColor = RGB(0, 120, 215);
    };
    list().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    RECT r3 = Row(3);
    ::SendMessageW(list().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, (r3.top + r3.bottom) / 2));
    Settle(dlg.m_hWnd);
    EXPECT_FALSE(nqx::test::SaveScreenshot(L"list_report_rows_links").empty());
}

}  // namespace
