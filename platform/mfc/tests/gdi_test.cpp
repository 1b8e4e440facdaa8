#include <gtest/gtest.h>

#include "afxwin.h"

namespace {

LONG HeightOf(const CFont& font) {
    LOGFONTW lf{};
    ::GetObjectW(font.m_hObject, sizeof lf, &lf);
    return lf.lfHeight;
}

// Without a DC the screen's resolution gives the height (read once for the process); it must be
// what the screen DC itself gives, and a DC of its own with another mapping still counts.
TEST(PointFont, HeightFollowsTheScreenOrTheGivenDc) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    for (int tenths : {75, 90, 100, 105, 120, 145, 360}) {
        CFont withoutDc, withScreen;
        ASSERT_TRUE(withoutDc.CreatePointFont(tenths, L"Tahoma"));
        ASSERT_TRUE(withScreen.CreatePointFont(tenths, L"Tahoma", screen));
        EXPECT_EQ(HeightOf(withoutDc), -::MulDiv(dpi, tenths, 720)) << tenths;
        EXPECT_EQ(HeightOf(withoutDc), HeightOf(withScreen)) << tenths;
    }
    HDC memory = ::CreateCompatibleDC(screen);
    ::SetMapMode(memory, MM_TWIPS);  // 1440 logical units an inch: 20 a point
    CFont twips;
    ASSERT_TRUE(twips.CreatePointFont(120, L"Tahoma", memory));
    EXPECT_NEAR(HeightOf(twips), -240, 1);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

}  // namespace
