// The application object and the program's start through AfxWinMain.
#include <gtest/gtest.h>

#include "afxcmn.h"

namespace {

// On success, InitInstance posts WM_QUIT with code 5, so Run ends on its first message.
// ExitInstance adds 100 to the base value, which shows which path produced the result.
class TestApp : public CWinApp {
public:
    BOOL initResult = FALSE;
    int exits = 0;
    BOOL InitInstance() override {
        if (initResult) ::PostQuitMessage(5);
        return initResult;
    }
    int ExitInstance() override {
        ++exits;
        return CWinApp::ExitInstance() + 100;
    }
};

// Constructing the application object makes it current for AfxGetApp and, on this thread, for
// AfxGetThread; destroying it clears both.
TEST(WinApp, OneApplicationObjectRunsInitThenExit) {
    {
        TestApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(AfxGetAppName(), L"platform_mfc_test");
        EXPECT_EQ(AfxGetInstanceHandle(), ::GetModuleHandleW(nullptr));
        EXPECT_EQ(AfxGetThread(), &app);

        // InitInstance answering FALSE: no loop, straight to ExitInstance.
        EXPECT_EQ(AfxWinMain(nullptr, nullptr, const_cast<LPWSTR>(L"/q"), SW_SHOW), 100);
        // ExitInstance ran exactly once for the failed start, and the result of 100 shows the base
        // value was 0 with no loop run.
        EXPECT_EQ(app.exits, 1);
        EXPECT_STREQ(app.m_lpCmdLine, L"/q");

        // InitInstance answering TRUE: the loop runs until WM_QUIT, whose code ExitInstance sees.
        app.initResult = TRUE;
        // 105 is the WM_QUIT code 5 kept by Run plus the 100 that ExitInstance adds.
        EXPECT_EQ(AfxWinMain(nullptr, nullptr, const_cast<LPWSTR>(L""), SW_SHOW), 105);
        EXPECT_EQ(app.exits, 2);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetThread(), nullptr);
}

// A report list with two columns. The 600-character item checks that GetItemText returns long
// texts whole.
TEST(CommonControls, ListControlKeepsItemsTextsAndData) {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &host, 10));
    // Column and item inserts answer with the new index.
    EXPECT_EQ(list.InsertColumn(0, L"名称", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertColumn(1, L"账号", LVCFMT_LEFT, 120), 1);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
    EXPECT_EQ(list.InsertItem(0, L"邮箱"), 0);
    EXPECT_TRUE(list.SetItemText(0, 1, L"user@example.com"));
    EXPECT_TRUE(list.SetItemData(0, 77));
    CString longText(L'x', 600);
    list.InsertItem(1, longText);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), L"邮箱");
    EXPECT_EQ(list.GetItemText(0, 1), L"user@example.com");
    EXPECT_EQ(list.GetItemText(1, 0), longText);
    EXPECT_EQ(list.GetItemData(0), 77u);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(CommonControls, ComboProgressAndSliderTakeTheirValues) {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&init);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &host, 11));
    combo.AddString(L"每天");
    combo.AddString(L"每周");
    combo.InsertString(0, L"从不");
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetCurSel(), 2);
    CString text;
    combo.GetLBText(2, text);
    EXPECT_EQ(text, L"每周");
    // An index past the end leaves the output string empty rather than keeping its previous text.
    combo.GetLBText(7, text);
    EXPECT_TRUE(text.IsEmpty());

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD, CRect(0, 0, 100, 10), &host, 12));
    progress.SetRange32(0, 1000);
    progress.SetPos(640);
    EXPECT_EQ(progress.GetPos(), 640);

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD, CRect(0, 0, 100, 20), &host, 13));
    // The arguments are the minimum and the maximum, and positions outside them are clamped.
    slider.SetRange(6, 32);
    slider.SetPos(40);  // kept within the range
    EXPECT_EQ(slider.GetPos(), 32);
}

}  // namespace
