// Where menus open on the screen, and the smooth scroll's steps: pure rules, no window.
#include <gtest/gtest.h>

#include <vector>

#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Two monitors side by side: the primary 1920 x 1080 with a task bar of 40 at the bottom, and a
// second one of 1280 x 1024 to its right.
constexpr RECT kPrimary = {0, 0, 1920, 1040};
constexpr RECT kSecond = {1920, 0, 3200, 1024};

}  // namespace

TEST(MenuPlacement, ATopLevelMenuOpensRightBelowAndFlipsAtTheWorkAreasEdges) {
    struct Case {
        const char* what;
        POINT pt;
        RECT work;
        RECT expected;
    } cases[] = {
        {"room on both sides", {100, 100}, kPrimary, {100, 100, 300, 400}},
        {"near the right edge", {1800, 100}, kPrimary, {1600, 100, 1800, 400}},
        {"near the bottom (task bar)", {100, 900}, kPrimary, {100, 600, 300, 900}},
        {"lower right corner", {1900, 1030}, kPrimary, {1700, 730, 1900, 1030}},
        {"second monitor, room", {2000, 100}, kSecond, {2000, 100, 2200, 400}},
        {"second monitor, right edge", {3150, 900}, kSecond, {2950, 600, 3150, 900}},
        // Flipped left it would cross onto the primary monitor: it stays on its own.
        {"narrow room on the second monitor", {1950, 100}, RECT{1920, 0, 2100, 1024}, {1920, 100, 2120, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT rc = PlaceMenuAtPoint(c.pt, {200, 300}, c.work);
        EXPECT_TRUE(Same(rc, c.expected)) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    }
}

TEST(MenuPlacement, ASubMenuOpensBesideItsItemAndKeepsTheChainsDirection) {
    const SIZE size = {150, 100};
    struct Case {
        const char* what;
        RECT item;
        RECT owner;
        std::vector<RECT> open;
        int ownerIndex;
        RECT work;
        RECT expected;
    } cases[] = {
        {"room to the right",
         {100, 150, 300, 175},
         {100, 100, 300, 400},
         {{100, 100, 300, 400}},
         0,
         kPrimary,
         {300, 150, 450, 250}},
        {"right edge: left of the owner, level with the item",
         {1700, 150, 1900, 175},
         {1700, 100, 1900, 400},
         {{1700, 100, 1900, 400}},
         0,
         kPrimary,
         {1550, 150, 1700, 250}},
        {"bottom edge: ends at the item's top",
         {100, 1000, 300, 1025},
         {100, 700, 300, 1030},
         {{100, 700, 300, 1030}},
         0,
         kPrimary,
         {300, 900, 450, 1000}},
        {"a chain that went left goes on left",
         {1500, 150, 1650, 175},
         {1500, 140, 1650, 240},
         {{1700, 100, 1900, 400}, {1500, 140, 1650, 240}},
         1,
         kPrimary,
         {1350, 150, 1500, 250}},
        {"on the second monitor it stays there",
         {3000, 200, 3150, 225},
         {3000, 100, 3150, 400},
         {{3000, 100, 3150, 400}},
         0,
         kSecond,
         {2850, 200, 3000, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT rc = PlaceSubMenu(c.item, c.owner, c.open, c.ownerIndex, size, c.work);
        EXPECT_TRUE(Same(rc, c.expected)) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    }
}

TEST(SmoothScroll, WheelNotchesBuildADeltaThatTheTimerSpendsInShrinkingSteps) {
    CSmoothScroll s;
    s.Wheel(0);  // up
    EXPECT_EQ(s.Delta(), 8);
    EXPECT_EQ(s.Steps(), 10u);  // 5 x floor(sqrt(8))
    EXPECT_EQ(s.StepsLeft(), 10u);
    EXPECT_EQ(s.NextStep(), 6);  // (9/10)^2 x 8 = 6.48
    EXPECT_EQ(s.Current(), 6);

    s.Wheel(0);  // a second notch while the first runs: base + 8
    EXPECT_EQ(s.Delta(), 14);
    s.Wheel(1);  // down while the delta is positive: base - 12
    EXPECT_EQ(s.Delta(), 14 - 12);
    s.Clear();
    s.Wheel(1);  // down from rest: -8, and again from a negative delta
    EXPECT_EQ(s.Delta(), -8);
    s.Wheel(1);
    EXPECT_EQ(s.Delta(), -8 - 8);
    s.Wheel(0);  // up while negative: base + 12
    EXPECT_EQ(s.Delta(), -16 + 12);
    s.Wheel(7);  // not a direction: the delta stays (the steps restart)
    EXPECT_EQ(s.Delta(), -4);

    s.Clear();
    for (int i = 0; i < 30; ++i) s.Wheel(0);
    EXPECT_EQ(s.Delta(), int{CSmoothScroll::kMaxDelta});
    EXPECT_EQ(s.Steps(), 50u);
    unsigned steps = 0;
    int last = s.Delta();
    while (s.StepsLeft() != 0) {
        int step = s.NextStep();
        EXPECT_LE(step, last);
        last = step;
        ++steps;
    }
    EXPECT_EQ(steps, 50u);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(s.NextStep(), 0);
}
