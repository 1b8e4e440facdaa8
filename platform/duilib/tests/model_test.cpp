// The control model without a window: strings, delegates, the builder and the layouts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

// Builds a tree from skin XML with a fresh builder and owns its root. pm receives the window
// settings when it is given. The callback is offered elements the builder does not know.
std::unique_ptr<CControlUI> Build(const wchar_t* xml, CPaintManagerUI* pm = nullptr,
                                  IDialogBuilderCallback* callback = nullptr) {
    CDialogBuilder builder;
    return std::unique_ptr<CControlUI>(builder.Create(xml, nullptr, callback, pm));
}

// A missing control gives {-1,-1,-1,-1}, so the comparisons fail instead of dereferencing null.
RECT Pos(CControlUI* c) {
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
}

}  // namespace

TEST(DuiString, EditsAndComparesLikeTheLibrarysCallersExpect) {
    // The text has 23 characters: '_' is at 7 and '.' at 19, so Mid(8, 8) is "Messager".
    CDuiString s(L"Widgets_MessagerWnd.xml");
    EXPECT_EQ(s.GetLength(), 23);
    EXPECT_STREQ(s.Left(7), L"Widgets");
    EXPECT_STREQ(s.Mid(8, 8), L"Messager");
    EXPECT_STREQ(s.Right(4), L".xml");
    EXPECT_EQ(s.Find(L'_'), 7);
    EXPECT_EQ(s.ReverseFind(L'.'), 19);
    EXPECT_EQ(s.Find(L"none"), -1);
    // A start past the end gives an empty string, not an error.
    EXPECT_EQ(s.Mid(99), L"");
    CDuiString r(L"a\\nb\\nc");
    // The source holds a backslash followed by n; Replace returns how many places it changed, here
    // 2.
    EXPECT_EQ(r.Replace(L"\\n", L"\n"), 2);
    EXPECT_STREQ(r, L"a\nb\nc");
    CDuiString f;
    f.Format(L"%d行 X %d列 %s", 3, 4, L"ok");
    EXPECT_STREQ(f, L"3行 X 4列 ok");
    // Ordinal comparison: "abc" sorts before "abd" at the third character.
    EXPECT_TRUE(CDuiString(L"abc") < L"abd");
    EXPECT_EQ(CDuiString(L"ABC").CompareNoCase(L"abc"), 0);
    EXPECT_EQ(CDuiString(L"abc", 99), L"abc");  // a length past the end stops at the terminator
}

// Records which handler ran. First returns answer, so a test can make the chain stop there.
class Recorder {
public:
    bool First(void*) {
        calls.push_back(1);
        return answer;
    }
    bool Second(void*) {
        calls.push_back(2);
        return true;
    }
    std::vector<int> calls;
    bool answer = true;
};

TEST(EventSource, CallsDelegatesInOrderAndStopsAtFalse) {
    Recorder r;
    CEventSource source;
    // An event source with no delegates converts to false.
    EXPECT_FALSE(static_cast<bool>(source));
    source += MakeDelegate(&r, &Recorder::First);
    source += MakeDelegate(&r, &Recorder::Second);
    EXPECT_TRUE(source(nullptr));
    EXPECT_EQ(r.calls, (std::vector<int>{1, 2}));

    r.calls.clear();
    r.answer = false;
    // First answers false, so Second is skipped and the whole call returns false.
    EXPECT_FALSE(source(nullptr));
    EXPECT_EQ(r.calls, std::vector<int>{1});

    r.calls.clear();
    // A newly made delegate for the same object and method removes the one added earlier.
    source -= MakeDelegate(&r, &Recorder::First);
    EXPECT_TRUE(source(nullptr));
    EXPECT_EQ(r.calls, std::vector<int>{2});
}

TEST(DialogBuilder, TreeFollowsTheXmlAndAttributesApply) {
    // The Window element is not a control: the root returned is its VerticalLayout.
    auto root = Build(
        L"<Window size=\"300,200\"><VerticalLayout name=\"root\" bkcolor=\"#FF102030\" inset=\"1,2,3,4\">"
        L"<Label name=\"l_a\" text=\"甲\" textcolor=\"#FF00FF00\" height=\"20\" visible=\"false\" />"
        L"<HorizontalLayout name=\"row\"><Button name=\"btn_x\" text=\"x\" enabled=\"false\" width=\"40\" />"
        L"<Edit name=\"edit_y\" password=\"true\" maxchar=\"6\" readonly=\"true\" /></HorizontalLayout>"
        L"<Option name=\"opt_z\" group=\"g\" selected=\"true\" userdata=\"u\" /></VerticalLayout></Window>");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetClass(), L"VerticalLayoutUI");
    // bkcolor is read as hex ARGB, so #FF102030 becomes 0xFF102030.
    EXPECT_EQ(root->GetBkColor(), 0xFF102030u);
    auto* layout = static_cast<CContainerUI*>(root->GetInterface(L"IContainer"));
    ASSERT_TRUE(layout);
    // The three children are the Label, the HorizontalLayout and the Option; the hidden label
    // still counts.
    ASSERT_EQ(layout->GetCount(), 3);
    RECT inset = layout->GetInset();
    // inset is read as left, top, right, bottom, so right is the third number, 3.
    EXPECT_EQ(inset.right, 3);

    auto* label = static_cast<CLabelUI*>(layout->GetItemAt(0)->GetInterface(L"Label"));
    ASSERT_TRUE(label);
    EXPECT_STREQ(label->GetText(), L"甲");
    EXPECT_EQ(label->GetTextColor(), 0xFF00FF00u);
    EXPECT_EQ(label->GetFixedHeight(), 20);
    EXPECT_FALSE(label->IsVisible());

    auto* row = static_cast<CContainerUI*>(root->FindControlByName(L"row")->GetInterface(L"IContainer"));
    ASSERT_EQ(row->GetCount(), 2);
    // The builder links each child to the container that holds it.
    EXPECT_EQ(row->GetItemAt(0)->GetParent(), row);
    EXPECT_FALSE(row->GetItemAt(0)->IsEnabled());
    auto* edit = static_cast<CEditUI*>(root->FindControlByName(L"edit_y")->GetInterface(L"Edit"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->IsPasswordMode());
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_EQ(edit->GetMaxChar(), 6u);
    auto* option = static_cast<COptionUI*>(root->FindControlByName(L"opt_z")->GetInterface(L"Option"));
    ASSERT_TRUE(option);
    EXPECT_TRUE(option->IsSelected());
    EXPECT_STREQ(option->GetGroup(), L"g");
    EXPECT_STREQ(option->GetUserData(), L"u");
}

TEST(DialogBuilder, WindowSettingsFontsAndDefaultsGoToThePaintManager) {
    CPaintManagerUI pm;
    // Window attributes go to the paint manager. The Default element gives every Button its
    // attribute string, and its value uses &quot; to quote inside an attribute.
    auto root = Build(
        L"<Window size=\"320,240\" caption=\"0,0,0,30\" mininfo=\"200,100\">"
        L"<Font id=\"3\" name=\"微软雅黑\" size=\"18\" bold=\"true\" />"
        L"<Default name=\"Button\" value=\"textcolor=&quot;#FF112233&quot; height=&quot;30&quot;\" />"
        L"<VerticalLayout><Button name=\"b1\" /><Button name=\"b2\" textcolor=\"#FF445566\" "
        L"/></VerticalLayout>"
        L"</Window>",
        &pm);
    ASSERT_TRUE(root);
    EXPECT_EQ(pm.GetInitSize().cx, 320);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
    EXPECT_EQ(pm.GetMinInfo().cx, 200);
    EXPECT_EQ(pm.GetFontInfo(pm.GetFont(3)).tmWeight, FW_BOLD);
    // Font id 3 is registered as a separate font, not mapped to the default font.
    EXPECT_NE(pm.GetFont(3), pm.GetDefaultFont());
    auto* b1 = static_cast<CButtonUI*>(root->FindControlByName(L"b1"));
    auto* b2 = static_cast<CButtonUI*>(root->FindControlByName(L"b2"));
    EXPECT_EQ(b1->GetTextColor(), 0xFF112233u);
    // b1 has no attributes of its own, so it takes both defaults.
    EXPECT_EQ(b1->GetFixedHeight(), 30);
    EXPECT_EQ(b2->GetTextColor(), 0xFF445566u);  // the element's own attribute wins
}

// Differs from a label only in its class name, so a test can tell which controls the callback
// made.
class MyControl : public CLabelUI {
public:
    LPCTSTR GetClass() const override { return L"MyControlUI"; }
};

// Records each class name it is asked for and makes only MyControl; for any other name it returns
// null.
class Factory : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        asked.push_back(pstrClass);
        return std::wcscmp(pstrClass, L"MyControl") == 0 ? new MyControl : nullptr;
    }
    std::vector<std::wstring> asked;
};

TEST(DialogBuilder, UnknownElementsGoToTheCallbackAndUnmadeOnesAreSkipped) {
    Factory factory;
    auto root = Build(
        L"<VerticalLayout><MyControl name=\"mine\" /><Nothing name=\"no\" /><Label name=\"l\" />"
        L"</VerticalLayout>",
        nullptr, &factory);
    ASSERT_TRUE(root);
    // Known elements such as Label and VerticalLayout are never offered to the callback; only the
    // unknown names are.
    EXPECT_EQ(factory.asked, (std::vector<std::wstring>{L"MyControl", L"Nothing"}));
    ASSERT_TRUE(root->FindControlByName(L"mine"));
    EXPECT_STREQ(root->FindControlByName(L"mine")->GetClass(), L"MyControlUI");
    // Nothing got no control, so it is skipped, and the Label after it is still built.
    EXPECT_EQ(root->FindControlByName(L"no"), nullptr);
    EXPECT_TRUE(root->FindControlByName(L"l"));
}

TEST(DialogBuilder, UnreadableSkinsGiveNoTree) {
    CDialogBuilder builder;
    // Mismatched tags fail to parse, return no tree and leave an error message.
    EXPECT_EQ(builder.Create(L"<Window><VerticalLayout></Window>"), nullptr);
    EXPECT_FALSE(builder.GetLastErrorMessage().IsEmpty());
    // A file name that does not exist gives no tree.
    EXPECT_EQ(builder.Create(L"no_such_skin_file.xml"), nullptr);
    EXPECT_EQ(builder.Create(L"<Window size=\"1,1\" />"), nullptr);  // no control in it
    // A numeric resource id gives no tree here either.
    EXPECT_EQ(builder.Create(STRINGorID(101u)), nullptr);
}

TEST(Layout, VerticalSharesWhatFixedSizesLeave) {
    auto root = Build(
        L"<VerticalLayout inset=\"10,10,10,10\" childpadding=\"5\">"
        L"<Control name=\"a\" height=\"30\" /><Control name=\"b\" /><Control name=\"c\" padding=\"4,2,6,3\" "
        L"/>"
        L"<Control name=\"d\" width=\"50\" height=\"20\" /><Control name=\"e\" float=\"true\" "
        L"pos=\"7,8,17,28\" />"
        L"</VerticalLayout>");
    // Inside the inset the layout is 180 by 180. a spans 10 to 40; b starts after a gap of 5 and
    // takes its 55, ending at 100; b's right is 200 - 10.
    root->SetPos({0, 0, 200, 200});
    // 180 high inside: a 30, d 20, paddings 2+3, three gaps of 5 -> 110 left for b and c: 55 each.
    EXPECT_EQ(Pos(root->FindControlByName(L"a")).bottom, 40);
    RECT b = Pos(root->FindControlByName(L"b"));
    EXPECT_EQ(b.top, 45);
    EXPECT_EQ(b.bottom, 100);
    EXPECT_EQ(b.right, 190);
    RECT c = Pos(root->FindControlByName(L"c"));
    // c starts after b, a gap of 5 and its own top padding of 2: 100 + 5 + 2 = 107, and it ends 55
    // lower at 162. Left is 10 + 4 and right is 190 - 6.
    EXPECT_EQ(c.left, 14);
    EXPECT_EQ(c.top, 107);
    EXPECT_EQ(c.right, 184);
    EXPECT_EQ(c.bottom, 162);
    RECT d = Pos(root->FindControlByName(L"d"));
    // d comes after c's bottom padding of 3 and a gap of 5: 162 + 3 + 5 = 170.
    EXPECT_EQ(d.top, 170);
    EXPECT_EQ(d.right - d.left, 50);
    RECT e = Pos(root->FindControlByName(L"e"));
    // e floats: it sits at its own pos and takes neither a share nor a gap, which is why only
    // three gaps are counted.
    EXPECT_EQ(e.left, 7);
    EXPECT_EQ(e.top, 8);
    EXPECT_EQ(e.right, 17);
    EXPECT_EQ(e.bottom, 28);
}

TEST(Layout, HorizontalHiddenControlsTakeNoSpace) {
    auto root = Build(
        L"<HorizontalLayout childpadding=\"4\"><Control name=\"a\" width=\"40\" /><Control name=\"b\" />"
        L"<Control name=\"h\" width=\"30\" visible=\"false\" /><Control name=\"c\" /><Control name=\"t\" "
        L"height=\"10\" />"
        L"</HorizontalLayout>");
    // h is hidden, so it takes neither width nor a gap: four visible children leave three gaps.
    root->SetPos({0, 0, 200, 50});
    // 200 - 40 - 3 gaps of 4 = 148 for b, c and t: 49 each.
    EXPECT_EQ(Pos(root->FindControlByName(L"b")).left, 44);
    // b starts after a's 40 and one gap of 4, at 44, and takes 49: 44 + 49 = 93.
    EXPECT_EQ(Pos(root->FindControlByName(L"b")).right, 93);
    EXPECT_EQ(Pos(root->FindControlByName(L"c")).left, 97);
    // t's fixed height of 10 overrides the layout's 50; b fills the full height.
    EXPECT_EQ(Pos(root->FindControlByName(L"t")).bottom, 10);
    EXPECT_EQ(Pos(root->FindControlByName(L"b")).bottom, 50);
}

TEST(Layout, TabShowsOnlyItsSelectedPage) {
    auto root = Build(
        L"<TabLayout selectedid=\"1\"><Control name=\"p0\" /><Control name=\"p1\" /><Control name=\"p2\" />"
        L"</TabLayout>");
    auto* tab = static_cast<CTabLayoutUI*>(root->GetInterface(L"TabLayout"));
    ASSERT_TRUE(tab);
    // selectedid picks page 1; only the selected page is visible.
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_FALSE(root->FindControlByName(L"p0")->IsVisible());
    EXPECT_TRUE(root->FindControlByName(L"p1")->IsVisible());
    EXPECT_TRUE(tab->SelectItem(2));
    EXPECT_FALSE(root->FindControlByName(L"p1")->IsVisible());
    EXPECT_TRUE(root->FindControlByName(L"p2")->IsVisible());
    // Index 3 is past the three pages, so it is refused and the selection stays at 2.
    EXPECT_FALSE(tab->SelectItem(3));
    EXPECT_EQ(tab->GetCurSel(), 2);
}

TEST(Layout, ScrollingBodyOffsetsItsRowsAndClampsThePosition) {
    auto root = Build(
        L"<List name=\"list\" header=\"hidden\"><ListLabelElement text=\"0\" height=\"40\" />"
        L"<ListLabelElement text=\"1\" height=\"40\" /><ListLabelElement text=\"2\" height=\"40\" />"
        L"<ListLabelElement text=\"3\" height=\"40\" /></List>");
    auto* list = static_cast<CListUI*>(root->GetInterface(L"List"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 4);
    root->SetPos({0, 0, 100, 100});
    // Four rows of 40 make 160 in a body 100 high, which gives a range of 60.
    EXPECT_EQ(list->GetList()->GetScrollRange().cy, 60);
    EXPECT_TRUE(list->GetList()->GetVerticalScrollBar()->IsVisible());
    list->SetScrollPos({0, 500});
    // The request for 500 is clamped to the range, 60.
    EXPECT_EQ(list->GetScrollPos().cy, 60);
    // Each row moves up by the scroll position: row 3 is at 3 x 40 - 60 = 60 and row 0 at -60.
    EXPECT_EQ(Pos(list->GetItemAt(3)).top, 60);
    EXPECT_EQ(Pos(list->GetItemAt(0)).top, -60);
    // Rows leave room for the scroll bar.
    EXPECT_LT(Pos(list->GetItemAt(0)).right, 100);
}

TEST(Container, OwnsItsChildrenAndHandsThemBackOnRequest) {
    auto root = Build(L"<VerticalLayout><Label name=\"a\" /><Label name=\"b\" /></VerticalLayout>");
    auto* box = static_cast<CContainerUI*>(root->GetInterface(L"IContainer"));
    CControlUI* b = root->FindControlByName(L"b");
    // The true argument hands b back instead of deleting it; from here the caller owns it.
    ASSERT_TRUE(box->Remove(b, true));
    std::unique_ptr<CControlUI> handed(b);  // ours now
    EXPECT_EQ(box->GetCount(), 1);
    EXPECT_EQ(handed->GetParent(), nullptr);
    // b is no longer a child, so removing it again fails.
    EXPECT_FALSE(box->Remove(handed.get()));
    // Index 0 puts b back first; the container owns it again.
    EXPECT_TRUE(box->AddAt(handed.release(), 0));
    EXPECT_STREQ(box->GetItemAt(0)->GetName(), L"b");
    // Index 5 is past a count of 1, so the insert fails.
    EXPECT_FALSE(box->AddAt(new CLabelUI, 5));  // refused, and not leaked: the container took it
    box->RemoveAll();
    EXPECT_EQ(box->GetCount(), 0);
}

// A combo box is one control to the mouse: its rows are reached only through its drop-down, and
// it opens nothing while disabled or empty (without a window there is nothing to open at all).
TEST(Combo, HitsItselfKeepsTheListsSelectionAndOpensNothingWithoutAWindow) {
    auto root = Build(
        L"<VerticalLayout><Combo name=\"box\" height=\"30\"><ListLabelElement text=\"一周\" />"
        L"<ListLabelElement text=\"两周\" /></Combo></VerticalLayout>");
    auto* box = static_cast<CComboUI*>(root->FindControlByName(L"box")->GetInterface(L"Combo"));
    ASSERT_TRUE(box);
    // The combo answers the List interface with itself, so code written for lists works on it.
    EXPECT_EQ(box->GetInterface(L"List"), box);
    root->SetPos({0, 0, 120, 100});
    EXPECT_EQ(Pos(box).bottom, 30);
    // A point inside the combo's 30-high rectangle hits the combo itself and none of its rows.
    EXPECT_EQ(root->FindControlAt({10, 10}), box);
    // Below the combo, the point falls through to the layout.
    EXPECT_EQ(root->FindControlAt({10, 50}), root.get());
    EXPECT_TRUE(box->SelectItem(1));
    EXPECT_EQ(box->GetCurSel(), 1);
    EXPECT_STREQ(box->GetItemAt(box->GetCurSel())->GetText(), L"两周");
    EXPECT_FALSE(box->Activate());  // no window to drop from
    EXPECT_EQ(box->GetDropWindow(), nullptr);
    box->SetEnabled(false);
    // Disabled, it still opens nothing.
    EXPECT_FALSE(box->Activate());
}
