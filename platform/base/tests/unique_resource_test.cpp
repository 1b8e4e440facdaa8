/*
 * Tests UniqueResource over int, with -1 as the invalid value and a Release that records each
 * value in g_released. It also tests that ScopeExit runs unless dismissed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/unique_resource.h"

namespace {

std::vector<int> g_released;
void Release(int v) {
    g_released.push_back(v);
}
using Owned = nqx::UniqueResource<int, Release, -1>;

TEST(UniqueResource, ReleasesEachValueExactlyOnce) {
    g_released.clear();
    {
        Owned a(3);
        Owned b(std::move(a));
        EXPECT_FALSE(a.valid());
        Owned c(5);
        c = std::move(b);  // 5 released here, 3 moves into c
        Owned none;
        EXPECT_FALSE(none);
        Owned kept(9);
        // release() hands 9 back without calling Release, so 9 never shows up in g_released.
        EXPECT_EQ(kept.release(), 9);
        *c.put() = 7;  // put() releases 3 first
    }
    // 5 is released at the move assignment, 3 at put(), and 7 when c goes out of scope; a, b and
    // none hold -1 by then.
    EXPECT_EQ(g_released, (std::vector<int>{5, 3, 7}));
}

TEST(ScopeExit, RunsUnlessDismissed) {
    int runs = 0;
    {
        nqx::ScopeExit a([&] { ++runs; });
        nqx::ScopeExit b([&] { runs += 10; });
        b.Dismiss();
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
