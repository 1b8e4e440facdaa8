// A page with one of each list, picture, combo box and progress control, bound from a dialog
// template as the client's pages bind them, answering the controls' messages as a page does.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "canvas.h"
#include "list_ctrl_ex.h"
#include "message_pump.h"
#include "my_combo_box.h"
#include "picture_ex.h"
#include "progress_ctrl_ex.h"
#include "widgets_test_ids.h"

class WidgetsDialog : public CDialog {
public:
    WidgetsDialog() : CDialog(IDD_WIDGETS) {}

    CListCtrlEx list;
    CPictureEx picture;
    CMyComboBox combo;
    CProgressCtrlEx progress, vertical, pageProgress;
    CWnd page;  // a panel inside the window, as the main window's pages are

    // Fills each cell's record; by default the item text, and (linkRow, linkColumn) as a link.
    std::function<void(tagLISTCELLDATA&)> fill;
    int linkRow = 1, linkColumn = 1;
    int queries = 0;
    std::vector<std::pair<int, int>> linkClicks;
    std::vector<int> progressClicks;

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, IDC_W_LIST, list);
        DDX_Control(dx, IDC_W_PICTURE, picture);
        DDX_Control(dx, IDC_W_COMBO, combo);
        DDX_Control(dx, IDC_W_PROGRESS, progress);
        DDX_Control(dx, IDC_W_PROGRESS_VERTICAL, vertical);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        page.CreateEx(0, L"#32770", L"", WS_CHILD | WS_VISIBLE, CRect(8, 400, 300, 440), this, 0);
        page.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetFontHandle()), FALSE);
        pageProgress.Create(WS_CHILD | WS_VISIBLE, CRect(4, 4, 280, 30), &page, IDC_W_PAGE_PROGRESS);
        return TRUE;
    }
    LRESULT OnListData(WPARAM wParam, LPARAM lParam) {
        auto& cell = *reinterpret_cast<tagLISTCELLDATA*>(lParam);
        ++queries;
        if (reinterpret_cast<HWND>(wParam) != list.m_hWnd) return 0;
        if (fill) {
            fill(cell);
            return 0;
        }
        cell.text = list.GetItemText(cell.row, cell.column);
        cell.link = cell.row == linkRow && cell.column == linkColumn;
        return 0;
    }
    LRESULT OnLinkClick(WPARAM row, LPARAM column) {
        linkClicks.emplace_back(static_cast<int>(row), static_cast<int>(column));
        return 0;
    }
    LRESULT OnProgressClick(WPARAM id, LPARAM) {
        progressClicks.push_back(static_cast<int>(id));
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

inline BEGIN_MESSAGE_MAP(WidgetsDialog, CDialog) ON_MESSAGE(WM_LIST_DATA, &WidgetsDialog::OnListData)
    ON_MESSAGE(WM_LIST_LINK_CLICK, &WidgetsDialog::OnLinkClick)
        ON_MESSAGE(WM_PROGRESSEX_CLICK, &WidgetsDialog::OnProgressClick) END_MESSAGE_MAP()

            namespace widgets_test {
    // A page shown at a fixed place without taking the activation (no window when it cannot be made).
    inline std::unique_ptr<WidgetsDialog> ShowWidgetsDialog() {
        auto dialog = std::make_unique<WidgetsDialog>();
        if (!dialog->Create(IDD_WIDGETS)) return dialog;
        dialog->SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        dialog->ShowWindow(SW_SHOWNA);
        return dialog;
    }
    // Paints everything now and lets the paint messages through.
    inline void Settle(HWND wnd) {
        ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        nqx::test::PumpMessagesFor(30);
    }

    // What the window shows, read from its surface.
    inline std::unique_ptr<nqx::test::Canvas> Capture(HWND wnd) {
        RECT r{};
        ::GetClientRect(wnd, &r);
        auto canvas = std::make_unique<nqx::test::Canvas>(r.right, r.bottom);
        HDC dc = ::GetDC(wnd);
        ::BitBlt(canvas->dc(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
        ::ReleaseDC(wnd, dc);
        return canvas;
    }

    // Pixels of a rectangle with exactly the colour.
    inline int CountColour(const nqx::test::Canvas& c, const RECT& r, COLORREF colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += c.At(x, y) == colour;
        return n;
    }

    // Pixels of a rectangle darker than mid-grey (text).
    inline int CountDark(const nqx::test::Canvas& c, const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF p = c.At(x, y);
                n += GetRValue(p) + GetGValue(p) + GetBValue(p) < 3 * 160;
            }
        return n;
    }

    // A left click as the mouse gives it. The release is queued first: the list control waits for
    // it (drag detection) inside its button-down handling.
    inline void Click(HWND wnd, int x, int y) {
        ::PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        nqx::test::DispatchPendingMessages();
    }

}  // namespace widgets_test
