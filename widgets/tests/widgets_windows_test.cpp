// The tree view, the message box, the style selector and the simple popup menu on the test display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NQLWidgets.h"
#include "test_driver.h"

using namespace DuiLib;

namespace {

// A window holding a tree view ("TreeView" in its skin).
class TreeHost : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override { return L"TreeHost_Test"; }
    CDuiString GetSkinFolder() override { return L"res\\WidgetsTest"; }
    CDuiString GetSkinFile() override { return L"WidgetsTest_Tree.xml"; }
    // The skin's "TreeView" element is built as the tree view under test; every other class name
    // gets null from here.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        return std::wcscmp(pstrClass, L"TreeView") == 0 ? new ZRtreeViewUI : nullptr;
    }
    // Looks up the control named "tree" and casts it unchecked, so each test asserts it is not
    // null before use.
    ZRtreeViewUI* Tree() { return static_cast<ZRtreeViewUI*>(m_PaintManager.FindControl(L"tree")); }
    CPaintManagerUI& pm() { return m_PaintManager; }
};

// Gives one entry per list row, in row order, telling whether that row is visible.
std::vector<bool> Visible(ZRtreeViewUI* tree) {
    std::vector<bool> v;
    for (int i = 0; i < tree->GetCount(); ++i) v.push_back(tree->GetItemAt(i)->IsVisible());
    return v;
}

}  // namespace

TEST(TreeView, NodesExpandCollapseAndRemoveWithTheirRows) {
    TreeHost host;
    host.CreateWnd(NULL, WND_POS_NONE, APP_MODULE_FLOAT_PANEL);
    ZRtreeViewUI* tree = host.Tree();
    ASSERT_NE(tree, nullptr);
    // The expander fragments are HTML text, which the tree renders because its constructor turns
    // on HTML in its list info.
    tree->SetExpandImage(L"<c #2F80ED>- </c>");
    tree->SetUnExpandImage(L"<c #2F80ED>+ </c>");
    // Builds sites with children mail, bank (holding icbc) and shop, then notes at the top level;
    // the numbers go into each node's number field.
    ZRtreeViewNode* sites = tree->AddNode(L"常用网站", L"sites", 1);
    ZRtreeViewNode* mail = tree->AddNode(L"邮箱", L"mail", 2, sites);
    ZRtreeViewNode* bank = tree->AddNode(L"银行", L"bank", 3, sites);
    tree->AddNode(L"工商银行", L"icbc", 4, bank);
    ZRtreeViewNode* shop = tree->AddNode(L"购物", L"shop", 5, sites);
    ZRtreeViewNode* notes = tree->AddNode(L"安全笔记", L"notes", 6);
    // Children follow in order, each after the previous child's last descendant.
    std::vector<std::wstring> rows;
    // Each row's tag holds its node, so reading the rows in list order shows where AddNode put
    // them. Shop lands after icbc because it goes after the deepest last descendant of sites.
    for (int i = 0; i < tree->GetCount(); ++i)
        rows.push_back(
            reinterpret_cast<ZRtreeViewNode*>(tree->GetItemAt(i)->GetTag())->data().text.GetData());
    EXPECT_EQ(rows,
              (std::vector<std::wstring>{L"常用网站", L"邮箱", L"银行", L"工商银行", L"购物", L"安全笔记"}));
    // GetExpanderSizeX gives {24 * level + 2, 24 * level + 26}: mail is level 1, so its right x is
    // 26, and icbc is level 2, so 50.
    EXPECT_EQ(tree->GetExpanderSizeX(mail).cx, 26);
    EXPECT_EQ(tree->GetExpanderSizeX(bank->child(0)).cx, 50);
    // sites has three children, so index 3 is one past the end and child throws.
    EXPECT_THROW(sites->child(3), std::out_of_range);

    host.ShowWindow(true, false);
    duitest::Pump(200);
    duitest::Screenshot(L"tree_view_expanded");

    // Collapsing bank hides only its child icbc at row 3.
    tree->ExpandNode(bank, false);
    EXPECT_EQ(Visible(tree), (std::vector<bool>{true, true, true, false, true, true}));
    CDuiString collapsedText = bank->data().list_elment->GetText();
    tree->ExpandNode(bank, false);  // no change, not even the text
    EXPECT_EQ(bank->data().list_elment->GetText(), collapsedText);
    // Collapsing sites hides all four rows of its subtree, while notes at the top level stays
    // visible.
    tree->ExpandNode(sites, false);
    EXPECT_EQ(Visible(tree), (std::vector<bool>{true, false, false, false, false, true}));
    // A node added under a collapsed parent starts hidden.
    tree->AddNode(L"视频", L"video", 7, sites);
    // The video row goes after shop, the last descendant of sites, at row 5; it starts hidden
    // because sites is collapsed.
    EXPECT_FALSE(tree->GetItemAt(5)->IsVisible());
    duitest::Pump(100);
    duitest::Screenshot(L"tree_view_collapsed");
    // Re-expanding sites shows its subtree again except icbc, whose parent bank is still
    // collapsed.
    tree->ExpandNode(sites, true);
    EXPECT_EQ(Visible(tree), (std::vector<bool>{true, true, true, false, true, true, true}));

    // Removing sites takes its whole subtree: six rows go and only notes is left.
    EXPECT_TRUE(tree->RemoveNode(sites));
    EXPECT_EQ(tree->GetCount(), 1);
    // The root has no row and is refused.
    EXPECT_FALSE(tree->RemoveNode(tree->GetRoot()));
    EXPECT_EQ(tree->GetRoot()->num_children(), 1);
    EXPECT_EQ(tree->GetRoot()->child(0), notes);
    (void)shop;
    ::DestroyWindow(host.GetHWND());
}

// Forty rows make the list taller than its view, which leaves room to scroll.
TEST(TreeView, TheWheelScrollsSmoothlyAndStops) {
    TreeHost host;
    host.CreateWnd(NULL, WND_POS_NONE, APP_MODULE_FLOAT_PANEL);
    ZRtreeViewUI* tree = host.Tree();
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 40; ++i) tree->AddNode((L"网站 " + std::to_wstring(i)).c_str(), L"", i);
    host.ShowWindow(true, false);
    duitest::Pump(200);
    // Layout is forced so the tree's position is known before the wheel point is taken from it.
    host.pm().LayoutNow();
    RECT rc = tree->GetPos();
    // The wheel is aimed at the tree's centre; the point is turned into screen coordinates because
    // WM_MOUSEWHEEL carries them in lParam.
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(host.GetHWND(), &pt);
    // Three notches down leave a negative pending delta in the smooth scroller before any timer
    // step has run.
    for (int i = 0; i < 3; ++i)
        ::SendMessageW(host.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
    EXPECT_LT(tree->Scroll().Delta(), 0);
    // Pumping lets the scroll timer take its steps until the scroller runs out and the timer is
    // killed.
    duitest::Pump(2500);
    int down = tree->GetScrollPos().cy;
    EXPECT_GT(down, 0);
    EXPECT_EQ(tree->Scroll().StepsLeft(), 0u);
    duitest::Screenshot(L"tree_view_scrolled");
    ::SendMessageW(host.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
    // One notch up turns the pending delta positive, to 8.
    EXPECT_EQ(tree->Scroll().Delta(), 8);
    duitest::Pump(1500);
    // The upward scroll moves the position back toward the top.
    EXPECT_LT(tree->GetScrollPos().cy, down);
    ::DestroyWindow(host.GetHWND());
}

namespace {

// The message box registers itself under its skin file name, so null here means no box is open.
CPaintManagerUI* MessageBoxPm() {
    BasicWindow* box = BasicWindowMap::GetInstance()->GetWindow(L"Widgets_MessagerWnd.xml");
    return box ? box->GetPaintManagerUI() : nullptr;
}

// UIMessageBox::Show returns only once the box has closed, so the click is queued beforehand and
// runs 300 ms later from the message pump. If no box is found then, nothing is clicked.
void ClickInBox(const wchar_t* name, const wchar_t* screenshot = nullptr) {
    duitest::RunLater(
        [=] {
            CPaintManagerUI* pm = MessageBoxPm();
            if (!pm) return;
            if (screenshot) duitest::Screenshot(screenshot);
            duitest::Click(*pm, pm->FindControl(name));
        },
        300);
}

}  // namespace

// Each case opens the box with one button set, clicks one named button and expects that button's
// code; the close button gives 0.
TEST(WidgetsMessageBox, EachButtonAnswersItsCodeAndTheCloseButtonZero) {
    struct Case {
        MessageBtnType buttons;
        const wchar_t* button;
        int code;
    } cases[] = {
        {MSGBTN_OK, L"btn_ok_ok", IDOK},
        {MSGBTN_OKCANCEL, L"btn_okCancel_ok", IDOK},
        {MSGBTN_OKCANCEL, L"btn_okCancel_cancel", IDCANCEL},
        {MSGBTN_YESNO, L"btn_yesNo_yes", IDYES},
        {MSGBTN_YESNO, L"btn_yesNo_no", IDNO},
        {MSGBTN_YESNOCANCEL, L"btn_yesNoCancel_yes", IDYES},
        {MSGBTN_YESNOCANCEL, L"btn_yesNoCancel_no", IDNO},
        {MSGBTN_YESNOCANCEL, L"btn_yesNoCancel_cancel", IDCANCEL},
        {MSGBTN_YESNOCANCEL, L"btn_close", 0},
        {static_cast<MessageBtnType>(9), L"btn_ok_ok", IDOK},  // an unknown set shows a working OK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.button)));
        // Only the no case of the yes/no/cancel set saves a screenshot, so the shot is taken once.
        ClickInBox(c.button, c.buttons == MSGBTN_YESNOCANCEL && c.code == IDNO ? L"message_box_yes_no_cancel"
                                                                               : nullptr);
        EXPECT_EQ(UIMessageBox::Show(NULL, "确定删除这个账号吗？", "删除", MSGICO_HELP, c.buttons), c.code);
        EXPECT_EQ(MessageBoxPm(), nullptr);  // the box left the registry when it went
    }
}

// The box is given a text key instead of a message; its shown text and title are read while it is
// open, then OK closes it.
TEST(WidgetsMessageBox, KeyedTextsComeFromTheTextWindowOrAreTheKeyItself) {
    std::wstring shown, title;
    duitest::RunLater(
        [&] {
            CPaintManagerUI* pm = MessageBoxPm();
            if (!pm) return;
            shown = duitest::Text(pm->FindControl(L"txt_msg"));
            title = duitest::Text(pm->FindControl(L"lbl_tip"));
            duitest::Screenshot(L"message_box_keyed_error");
            duitest::Click(*pm, pm->FindControl(L"btn_ok_ok"));
        },
        300);
    EXPECT_EQ(UIMessageBox::Show(NULL, "msg_two_lines", MSGICO_ERROR, MSGBTN_OK), IDOK);
    EXPECT_EQ(shown, L"第一行\n第二行");
    EXPECT_EQ(title, L"错误");
    // A key with no text behind it comes back unchanged.
    EXPECT_EQ(UIMessageBox::GetMessageText("no_such_key"), "no_such_key");
    // MSG_TXT fills the keyed text with the count 3.
    EXPECT_EQ(UIMessageBox::MSG_TXT("msg_items_deleted", 3),
              DataConver::DuiStringToString(L"已删除 3 条记录"));
}

namespace {

// Holds the last wParam the target window got with WM_LAYOUT_STYLE_PICKED, and 0 until then.
UINT g_picked = 0;
LRESULT CALLBACK TargetProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LAYOUT_STYLE_PICKED) g_picked = static_cast<UINT>(wParam);
    return ::DefWindowProcW(hWnd, msg, wParam, lParam);
}

}  // namespace

TEST(StyleSelector, HoverSelectsTheBlockAndAClickSendsRowsAndColumns) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TargetProc;
    wc.lpszClassName = L"StyleTarget_Test";
    ::RegisterClassW(&wc);
    // A hidden 1 x 1 popup of the test class serves as the selector's target window, so the pick
    // message can be caught.
    HWND target = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    auto* sel = new CStyleSel;  // deletes itself when its window goes
    sel->SetTargetWindow(target);
    sel->CreateWnd(NULL, WND_POS_NONE, APP_MODULE_FLOAT_PANEL);
    HWND wnd = sel->GetHWND();
    CPaintManagerUI* pm = sel->GetPaintManagerUI();
    pm->LayoutNow();
    // Cells are named SelBtn followed by row and column digits counted from 0, so SelBtn23 is the
    // cell at row 2, column 3.
    CControlUI* cell = pm->FindControl(L"SelBtn23");
    ASSERT_NE(cell, nullptr);
    RECT rc = cell->GetPos();
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    int selected = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            CDuiString name;
            name.Format(L"SelBtn%d%d", r, c);
            auto* option = static_cast<COptionUI*>(pm->FindControl(name)->GetInterface(L"Option"));
            // Cell (r, c) is selected just when it lies in rows 0 to 2 and columns 0 to 3, which
            // makes 3 x 4 = 12 cells.
            EXPECT_EQ(option->IsSelected(), r <= 2 && c <= 3) << r << c;
            selected += option->IsSelected();
        }
    EXPECT_EQ(selected, 12);
    EXPECT_EQ(duitest::Text(pm->FindControl(L"info")), L"3行 X 4列");
    duitest::Pump(100);
    duitest::Screenshot(L"style_selector_3x4");
    duitest::Click(*pm, cell);
    duitest::Pump(300);
    // The click sends the pick to the target, with the 4 columns in the high byte and the 3 rows
    // in the low byte.
    EXPECT_EQ(g_picked, 0x0403u);
    // The selector's window is gone after the pick.
    EXPECT_FALSE(::IsWindow(wnd));
    ::DestroyWindow(target);
}

namespace {
// Holds the sender of every click the menu items report, in order.
std::vector<CControlUI*> g_senders;
// Handler for m_OnClick that records the event's sender.
bool RecordSender(void* param) {
    g_senders.push_back(static_cast<TEventUI*>(param)->pSender);
    return true;
}
}  // namespace

TEST(PopupMenu, ItemsSizeTheMenuAndTheFirstReleaseReportsWithTheOwnerAsSender) {
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"popup owner", WS_POPUP | WS_VISIBLE, 50, 50, 200, 120,
                                   NULL, NULL, NULL, NULL);
    CControlUI ownerControl;
    auto* menu = new CMenuWnd_ZR(L"", &ownerControl);  // deletes itself when closed
    // Opens the menu, owned by the owner window, at point 20, 20.
    menu->Init(owner, POINT{20, 20});
    HWND wnd = menu->GetHWND();
    ASSERT_TRUE(::IsWindow(wnd));
    // A null item is offered before the ten real ones.
    menu->AddItem(nullptr);
    for (int i = 0; i < 10; ++i) {
        std::wstring name = L"item" + std::to_wstring(i), text = L"菜单项 " + std::to_wstring(i);
        auto* item = new CMenuItemUI_ZR(name.c_str(), text.c_str(), &ownerControl);
        item->m_OnClick += RecordSender;
        menu->AddItem(item);
    }
    RECT client = {};
    ::GetClientRect(wnd, &client);
    // Ten items give a client area 120 wide and 226 high.
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 226);
    duitest::Pump(200);
    duitest::Screenshot(L"popup_menu_ten_items");

    CControlUI* item = menu->GetMenuItem(L"item3");
    ASSERT_NE(item, nullptr);
    TEventUI up;
    up.Type = UIEVENT_BUTTONUP;
    up.pSender = item;
    // The first release is reported through m_OnClick, with the owner control rather than the item
    // as sender.
    item->DoEvent(up);
    item->DoEvent(up);  // later releases go to the list row's own handling
    // Two releases produced exactly one report.
    EXPECT_EQ(g_senders, std::vector<CControlUI*>{&ownerControl});
    ::DestroyWindow(wnd);
    ::DestroyWindow(owner);
}
