// The password book's roads through the main window against a virtual token in the test process:
// an editor left open while the token is pulled out, and the details after an edit.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "book_page.h"
#include "book_resource.h"
#include "canvas.h"
#include "client_globals.h"
#include "main_dlg.h"
#include "main_window_dialogs.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "screenshot.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"

namespace {

using main_window_test::DialogCaptioned;
using main_window_test::TextOf;
using main_window_test::WhenCaptioned;
using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::AttachedToken;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

class BookRoads : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
    }
    // The client on a second-generation token holding the items, its data page shown.
    CBookPage& OpenDataPage(AttachedToken& token, std::initializer_list<const char*> titles) {
        token.token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
        DeviceContext::Instance().SetFlags({});
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesFor(300);
        for (const char* title : titles) {
            TOKEN_STATUS s = dev_addSecurityBook(g_hDevice, title, "about it", "me", "", 1, "work", 0);
            while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
            EXPECT_EQ(s, TOKEN_STATUS_OK) << title;
        }
        dlg_->m_pages.SwitchTo(kPageData);
        CBookPage& page = *dlg_->m_pages.MadeBookPage();
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return page.m_listEntries.GetItemCount() == static_cast<int>(titles.size()); }, 10000));
        PumpMessagesFor(200);
        return page;
    }
    void Removed(AttachedToken& token) {
        token.token->Unplug();
        DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#1");
        dlg_->SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&notice));
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

// 新建密码 or 新建密条 open, the token pulled out: the editor goes with the client's other popups,
// and what the person types next reaches no editor over the page without token.
TEST_F(BookRoads, AnEditorOpenWhenTheTokenIsPulledClosesWithThePopups) {
    struct Case {
        bool notes;
        const wchar_t* caption;
    } const cases[] = {{false, L"新建密码"}, {true, L"新建密条"}};
    for (const Case& c : cases) {
        TearDown();
        AttachedToken& token = tokens_.Add(kSecondGen, {true, true, true});
        CBookPage& page = OpenDataPage(token, {});
        if (c.notes) page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_TAB_NOTES, BN_CLICKED), 0);
        bool shown = false;
        auto leftOpen = std::make_shared<bool>(false);
        WhenCaptioned(c.caption, [&](HWND editor) {
            shown = true;
            Removed(token);
            // The sweep's time given; an editor it missed is closed here so that the test goes on.
            duitest::RunLater(
                [leftOpen, editor] {
                    if (!::IsWindow(editor) || !::IsWindowVisible(editor)) return;
                    *leftOpen = true;
                    ::PostMessageW(editor, WM_CLOSE, 0, 0);
                },
                3000);
        });
        page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_ADD, BN_CLICKED), 0);
        EXPECT_TRUE(shown) << c.caption;
        EXPECT_FALSE(*leftOpen) << c.caption << ": the removal did not close the editor";
        EXPECT_EQ(DialogCaptioned(c.caption), nullptr) << c.caption;
        EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageNoToken) << c.caption;
    }
}

// How many pixels of a list row, as the screen shows it, have the colour of a selected row in a
// list that has the focus: the mark a person sees.
int MarkedPixelsOfRow(CListCtrl& list, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    list.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    POINT at{r.left, r.top};
    ::ClientToScreen(list.m_hWnd, &at);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return 0;
    nqx::test::Canvas canvas(w, h);
    HDC screen = ::GetDC(nullptr);
    ::BitBlt(canvas.dc(), 0, 0, w, h, screen, at.x, at.y, SRCCOPY);
    ::ReleaseDC(nullptr, screen);
    const COLORREF mark = ::GetSysColor(COLOR_HIGHLIGHT);
    int marked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) marked += canvas.At(x, y) == mark;
    return marked;
}

// An item edited with 修改 and saved: the page enters its tab again and shows the first item's
// details, and the first row is drawn marked as the one whose details these are.
TEST_F(BookRoads, AfterAnEditTheFirstRowIsDrawnMarkedWithItsDetails) {
    AttachedToken& token = tokens_.Add(kSecondGen, {true, true, true});
    CBookPage& page = OpenDataPage(token, {"mailbox", "bank", "market"});
    // market, the third row, clicked as a person clicks it; then 修改.
    RECT third{};
    third.left = LVIR_BOUNDS;
    page.m_listEntries.SendMessage(LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    const LPARAM at = MAKELPARAM(third.left + 20, (third.top + third.bottom) / 2);
    page.m_listEntries.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    page.m_listEntries.SendMessage(WM_LBUTTONUP, 0, at);
    PumpMessagesFor(100);
    ASSERT_EQ(page.SelectedEntry(), 2);
    bool saved = false;
    WhenCaptioned(L"编辑 - market", [&saved](HWND editor) {
        saved = true;
        ::SendMessageW(editor, WM_COMMAND, IDOK, 0);
    });
    page.GetDlgItem(IDC_BOOK_EDIT)->SendMessage(BM_CLICK);
    PumpMessagesFor(500);
    ASSERT_TRUE(saved);

    EXPECT_EQ(page.SelectedEntry(), 0);
    EXPECT_EQ(TextOf(page.GetDlgItem(IDC_BOOK_DETAIL_TITLE)->m_hWnd), L"bank");
    page.m_listEntries.UpdateWindow();
    nqx::test::SaveScreenshot(L"book_after_edit");
    RECT first{};
    first.left = LVIR_BOUNDS;
    page.m_listEntries.SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    const int rowArea = (first.right - first.left) * (first.bottom - first.top);
    EXPECT_GT(MarkedPixelsOfRow(page.m_listEntries, 0), rowArea / 2) << "the first row is not drawn marked";
    EXPECT_LT(MarkedPixelsOfRow(page.m_listEntries, 2), rowArea / 10) << "the edited row is still marked";
}

}  // namespace
