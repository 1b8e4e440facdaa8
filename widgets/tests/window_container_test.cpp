// WindowContainer panes and paging, and the window registry.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "NQLWidgets.h"
#include "test_driver.h"

using namespace DuiLib;

namespace {

// A minimal BasicWindow used as a pane child in these tests.
class Panel : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override { return L"TestPanel"; }
    // Destroys the window only if it still exists, so teardown after a test has already destroyed
    // it does nothing.
    void Destroy() {
        if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    }
};

class OtherPanel : public Panel {
public:
    LPCTSTR GetWindowClassName() const override { return L"OtherPanel"; }
};

// A WindowContainer with the same conditional Destroy, used for the fixture's container and for
// nested ones.
class Container : public WindowContainer {
public:
    void Destroy() {
        if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    }
};

// A hidden container 403 x 300 with child panels of the positions given.
class Panes : public ::testing::Test {
protected:
    // The container is a popup resized to 403 x 300; the odd width makes the shares below fall
    // between pixels.
    void SetUp() override {
        container.CreateWnd(NULL, WND_POS_NONE, APP_MODULE_POPUP);
        ASSERT_TRUE(::IsWindow(container.GetHWND()));
        ::SetWindowPos(container.GetHWND(), NULL, 0, 0, 403, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Panels are destroyed before the container that is their parent window.
    void TearDown() override {
        for (auto& p : panels) p->Destroy();
        container.Destroy();
    }
    // Creates the panel as a child window of the container at the given pane position, registers
    // it with the container and keeps it owned in panels.
    Panel* Add(WND_POS pos, APP_MODULE module = APP_MODULE_FLOAT_PANEL) {
        panels.push_back(std::make_unique<Panel>());
        Panel* p = panels.back().get();
        p->CreateWnd(container.GetHWND(), pos, module);
        container.AddChild(p);
        return p;
    }
    // Returns the window's rectangle in the container's client coordinates, so pane edges compare
    // against 0 and the container's size.
    RECT Placed(BasicWindow* w) {
        RECT rc = {};
        ::GetWindowRect(w->GetHWND(), &rc);
        ::MapWindowPoints(NULL, container.GetHWND(), reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }
    Container container;
    std::vector<std::unique_ptr<Panel>> panels;
};

}  // namespace

// Adding the same window twice keeps one entry, and removing a window that was never added changes
// nothing.
TEST_F(Panes, ChildrenAreKeptOnceAndRemovedOnlyWhenPresent) {
    Panel* a = Add(WND_POS_LEFT);
    container.AddChild(a);
    EXPECT_EQ(container.Children().size(), 1u);
    EXPECT_EQ(a->GetParent(), &container);
    Panel stranger;
    container.RemoveChild(&stranger);
    EXPECT_EQ(container.Children().size(), 1u);
    container.RemoveChild(a);
    EXPECT_TRUE(container.Children().empty());
    EXPECT_EQ(a->GetParent(), &container);  // keeps its parent field
}

// At width 403, a quarter is 100.75 and a half is 201.5; the panes are placed 100 and 201 wide.
// The right pane sits flush with the right edge, from 303 to 403.
TEST_F(Panes, SideBySidePanesSplitTheWidthByTheirShares) {
    Panel* left = Add(WND_POS_LEFT);
    Panel* middle = Add(WND_POS_CENTER);
    Panel* right = Add(WND_POS_RIGHT);
    Panel* loose = Add(WND_POS_NONE, APP_MODULE_POPUP);  // an owned popup until laid out
    RECT looseBefore = Placed(loose);
    container.layout(LAYOUT_HORIZONTAL, 0.25f, 0.5f, 0.25f);
    EXPECT_EQ(Placed(left).left, 0);
    EXPECT_EQ(Placed(left).right, 100);
    EXPECT_EQ(Placed(middle).left, 100);
    EXPECT_EQ(Placed(middle).right - Placed(middle).left, 201);
    EXPECT_EQ(Placed(right).left, 403 - 100);
    EXPECT_EQ(Placed(right).right, 403);
    EXPECT_EQ(Placed(right).bottom, 300);
    // Not in a pane: not moved, but now inside the container.
    EXPECT_EQ(::GetAncestor(loose->GetHWND(), GA_PARENT), container.GetHWND());
    EXPECT_EQ(loose->GetParent(), &container);
    RECT looseAfter = Placed(loose);
    // The loose popup keeps its width through the layout.
    EXPECT_EQ(looseAfter.right - looseAfter.left, looseBefore.right - looseBefore.left);
}

// At height 300 with shares 0.2, 0.5 and 0.3, the top pane ends at 60 and the centre at 60 + 150 =
// 210.
TEST_F(Panes, StackedPanesSplitTheHeightAndResizingLaysOutAgain) {
    Panel* top = Add(WND_POS_TOP);
    Panel* middle = Add(WND_POS_CENTER);
    Panel* bottom = Add(WND_POS_BOTTOM);
    container.layout(LAYOUT_VERTICAL, 0.2f, 0.5f, 0.3f);
    EXPECT_EQ(Placed(top).bottom, 60);
    EXPECT_EQ(Placed(middle).top, 60);
    EXPECT_EQ(Placed(middle).bottom, 210);
    EXPECT_EQ(Placed(bottom).top, 210);
    EXPECT_EQ(Placed(bottom).right, 403);
    ::SetWindowPos(container.GetHWND(), NULL, 0, 0, 403, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Resizing to 500 lays the panes out again with the same shares: the top ends at 100 and the
    // bottom starts at 500 - 150 = 350.
    EXPECT_EQ(Placed(top).bottom, 100);
    EXPECT_EQ(Placed(bottom).top, 350);
}

// With the container hidden, layout neither resizes the popup nor makes it a child of the
// container.
TEST_F(Panes, HiddenContainerDoesNotLayOut) {
    Panel* left = Add(WND_POS_LEFT, APP_MODULE_POPUP);
    RECT before = Placed(left);
    container.ShowWnd(false);
    container.layout(LAYOUT_HORIZONTAL, 0.5f, 0.0f, 0.5f);
    RECT after = Placed(left);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_NE(::GetAncestor(left->GetHWND(), GA_PARENT), container.GetHWND());
}

TEST_F(Panes, ShowingOneWindowHidesTheOthersOfItsPane) {
    Panel* a = Add(WND_POS_CENTER);
    Panel* b = Add(WND_POS_CENTER);
    Panel* side = Add(WND_POS_LEFT);
    // Showing b hides a, which shares the centre pane, and leaves the left pane alone.
    container.ShowWnd(b);
    EXPECT_FALSE(a->IsShowWnd());
    EXPECT_TRUE(b->IsShowWnd());
    EXPECT_TRUE(side->IsShowWnd());
    container.HideWnd(b);
    EXPECT_FALSE(b->IsShowWnd());
    Panel orphan;
    container.ShowWnd(&orphan);  // no parent: nothing happens
    EXPECT_TRUE(orphan.IsShowWnd());
}

// All three windows share the centre pane, and paging moves between them in the order they were
// added.
TEST_F(Panes, PagingStopsAtTheEndsOfThePane) {
    Panel* first = Add(WND_POS_CENTER);
    Panel* second = Add(WND_POS_CENTER);
    Panel* last = Add(WND_POS_CENTER);
    last->ShowWnd(true);
    // Showing the window after first shows second and hides last, the pane's other window.
    container.ShowNextWnd(first);
    EXPECT_TRUE(second->IsShowWnd());
    EXPECT_FALSE(last->IsShowWnd());
    EXPECT_TRUE(first->IsShowWnd());  // the window's own state stays when one follows it

    container.ShowNextWnd(last);  // last of the pane: hidden, nothing shown
    EXPECT_FALSE(last->IsShowWnd());
    // second, shown by the previous step, is hidden too.
    EXPECT_FALSE(second->IsShowWnd());

    second->ShowWnd(true);
    // Showing the window before second shows first.
    container.ShowPrevWnd(second);
    EXPECT_TRUE(first->IsShowWnd());
    EXPECT_TRUE(second->IsShowWnd());  // its own state stays

    container.ShowPrevWnd(first);  // first of the pane: hidden, nothing shown
    EXPECT_FALSE(first->IsShowWnd());
}

// Modules 901 to 903 sit directly in the container, as a nested container, and inside that nested
// one.
TEST_F(Panes, ModuleLookupsSearchNestedContainersWhereTheyShould) {
    Panel* direct = Add(WND_POS_LEFT, static_cast<APP_MODULE>(901));
    Container nested;
    nested.CreateWnd(container.GetHWND(), WND_POS_RIGHT, static_cast<APP_MODULE>(902));
    container.AddChild(&nested);
    Panel inner;
    inner.CreateWnd(nested.GetHWND(), WND_POS_LEFT, static_cast<APP_MODULE>(903));
    nested.AddChild(&inner);

    EXPECT_EQ(container.FindWnd(static_cast<APP_MODULE>(901)), direct);
    EXPECT_EQ(container.FindWnd(static_cast<APP_MODULE>(903)), &inner);
    EXPECT_EQ(container.FindWnd(static_cast<APP_MODULE>(999)), nullptr);
    // Lookup by class name finds the nested container; the match is case-exact, so lower-case
    // testpanel finds nothing.
    EXPECT_EQ(container.FindWnd(CDuiString(L"WindowContainer")), &nested);
    EXPECT_EQ(container.FindWnd(CDuiString(L"testpanel")), nullptr);  // exact case

    inner.ShowWnd(false);
    container.ShowWnd(static_cast<APP_MODULE>(903));  // only direct children: not found
    EXPECT_FALSE(inner.IsShowWnd());
    inner.ShowWnd(true);
    container.HideWnd(static_cast<APP_MODULE>(903));  // nested ones too
    EXPECT_FALSE(inner.IsShowWnd());
    // The nested windows live on the stack, so they are destroyed here, before the fixture's
    // teardown destroys their parent.
    inner.Destroy();
    nested.Destroy();
}

// The registry is one process-wide instance, and inserting under a key already taken replaces the
// window.
TEST(BasicWindowMap, KeepsTheLatestWindowPerKeyAndFindsByControlName) {
    auto* registry = BasicWindowMap::GetInstance();
    EXPECT_EQ(registry, BasicWindowMap::GetInstance());
    Panel first, second;
    registry->Insert(L"k", &first);
    registry->Insert(L"k", &second);
    EXPECT_EQ(registry->GetWindow(L"k"), &second);
    EXPECT_EQ(registry->GetPaintManager(L"k"), second.GetPaintManagerUI());
    EXPECT_EQ(registry->GetPaintManager(L"missing"), nullptr);
    // Removing an absent key leaves the existing entries in place.
    registry->Remove(L"missing");
    EXPECT_EQ(registry->GetWindow(L"k"), &second);
    registry->Remove(L"k");
    EXPECT_EQ(registry->GetWindow(L"k"), nullptr);

    // Both skins have "container_root": the key that sorts first wins.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    Panel a, b;
    a.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    b.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    registry->Insert(L"b_window", &b);
    registry->Insert(L"a_window", &a);
    // GetWindowEx searches the registered windows for a control by name. Both windows hold
    // container_root, and the one under a_window wins although it was inserted last.
    EXPECT_EQ(registry->GetWindowEx(L"container_root"), &a);
    EXPECT_EQ(registry->GetWindowEx(L"no_such_control"), nullptr);
    // The keys are removed because the registry outlives this test.
    registry->Remove(L"a_window");
    registry->Remove(L"b_window");
    a.Destroy();
    b.Destroy();
    ::DestroyWindow(owner);
}
