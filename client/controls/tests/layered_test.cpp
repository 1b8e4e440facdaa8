// The layered main-window skin: sizes, regions and the companion following the dialog.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layered_dialog.h"
#include "picture_prefetch.h"
#include "win/handles.h"
#include "PrefstoreAPI.h"

namespace {

// Records the background hook's calls.
class RecordingLayeredDialog : public CLayeredDialog {
public:
    void OnDrawBackground(CDC* dc, int width, int height) override {
        ++calls;
        lastWidth = width;
        lastHeight = height;
        pixelUnderHook = ::GetPixel(*dc, 15, 15);
    }
    int calls = 0, lastWidth = 0, lastHeight = 0;
    COLORREF pixelUnderHook = 0;
};

constexpr UINT kLayeredTemplate = 102;

// One skinned dialog for the suite (an active window that goes away costs seconds here).
class Layered : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = std::make_unique<RecordingLayeredDialog>();
        if (shared_->Create(kLayeredTemplate))
            shared_->SetLayeredSkin(PrefstoreAPI::res_path(L"RES\\MainSkin.png").c_str(), 10, 10, 900, 600);
    }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override { ASSERT_NE(dlg.m_hWnd, nullptr); }
    static std::unique_ptr<RecordingLayeredDialog> shared_;
    RecordingLayeredDialog& dlg = *shared_;
};
std::unique_ptr<RecordingLayeredDialog> Layered::shared_;

// Whether the point (window coordinates) lies in the window's region.
bool InRegion(HWND wnd, int x, int y) {
    nqx::win::UniqueRegion region(::CreateRectRgn(0, 0, 0, 0));
    if (::GetWindowRgn(wnd, region.get()) == ERROR) return true;  // no region: all of it
    return ::PtInRegion(region.get(), x, y) != FALSE;
}

TEST_F(Layered, SkinSizesTheDialogAndClipsItToTheInnerRectangle) {
    RECT window{};
    dlg.GetWindowRect(&window);
    EXPECT_EQ(window.right - window.left, 920);
    EXPECT_EQ(window.bottom - window.top, 620);
    EXPECT_EQ(dlg.GetExStyle(), 0u);
    EXPECT_TRUE(InRegion(dlg.m_hWnd, 10, 10));
    EXPECT_TRUE(InRegion(dlg.m_hWnd, 909, 609));
    EXPECT_FALSE(InRegion(dlg.m_hWnd, 5, 5));

    // The companion: a layered popup owned by the dialog, over the whole skin, with a hole.
    HWND companion = dlg.Companion().m_hWnd;
    ASSERT_NE(companion, nullptr);
    EXPECT_TRUE(::GetWindowLongPtrW(companion, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(::GetWindow(companion, GW_OWNER), dlg.m_hWnd);
    RECT c{};
    ::GetWindowRect(companion, &c);
    EXPECT_TRUE(::EqualRect(&c, &window));
    EXPECT_TRUE(InRegion(companion, 3, 3));
    EXPECT_FALSE(InRegion(companion, 100, 100));

    // The skin was premultiplied: no colour channel exceeds its alpha.
    const CImage& skin = dlg.Skin();
    auto* corner = static_cast<const BYTE*>(const_cast<CImage&>(skin).GetPixelAddress(1, 1));
    ASSERT_NE(corner, nullptr);
    EXPECT_LE(corner[0], corner[3]);
    EXPECT_LE(corner[2], corner[3]);

    // Painting the background draws the skin, then calls the hook over it with the client size.
    dlg.calls = 0;
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW);
    EXPECT_GE(dlg.calls, 1);
    RECT client{};
    dlg.GetClientRect(&client);
    EXPECT_EQ(dlg.lastWidth, client.right);
    EXPECT_EQ(dlg.lastHeight, client.bottom);
    // (15, 15) lies in the skin's blue title band.
    EXPECT_GT(GetBValue(dlg.pixelUnderHook), GetRValue(dlg.pixelUnderHook) + 100);
}

TEST_F(Layered, CompanionFollowsMovesHidingAndFocus) {
    HWND companion = dlg.Companion().m_hWnd;
    dlg.SetWindowPos(nullptr, 37, 21, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT c{};
    ::GetWindowRect(companion, &c);
    EXPECT_EQ(c.left, 37);
    EXPECT_EQ(c.top, 21);
    EXPECT_EQ(c.right - c.left, 920);

    dlg.ShowWindow(SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(companion));
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(companion));

    ::SetFocus(companion);
    EXPECT_EQ(::GetFocus(), dlg.m_hWnd);
}

TEST(LayeredSkin, MissingSkinKeepsTheTemplateSize) {
    CLayeredDialog dlg;
    ASSERT_TRUE(dlg.Create(kLayeredTemplate));
    RECT before{};
    dlg.GetWindowRect(&before);
    dlg.SetLayeredSkin(L"C:\\no\\skin.png", 10, 10, 900, 600);
    RECT after{};
    dlg.GetWindowRect(&after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_TRUE(dlg.Skin().IsNull());
    EXPECT_NE(dlg.Companion().m_hWnd, nullptr);
    // Painting the background without a skin still works.
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

}  // namespace

namespace {

// The start's pictures decoded on workers: each handed over once, as asked for.
TEST(PicturePrefetch, HandsEachPictureOverOnceInTheFormAskedFor) {
    CImage direct;
    ASSERT_EQ(direct.Load(PrefstoreAPI::res_path(L"RES\\main_background.png").c_str()), S_OK);
    ASSERT_EQ(direct.GetBPP(), 24);

    PicturePrefetch prefetch({{PrefstoreAPI::res_path(L"RES\\main_background.png"), false, true},
                              {PrefstoreAPI::res_path(L"RES\\MainSkin.png"), true, false},
                              {L"C:\\no\\such.png", false, true}});
    CImage background = prefetch.Take(0);
    // Widened: 32 bits, opaque, the same colours.
    ASSERT_EQ(background.GetBPP(), 32);
    EXPECT_FALSE(background.HasAlphaChannel());
    for (const POINT p : {POINT{0, 0}, POINT{450, 300}, POINT{899, 599}}) {
        const auto* wide = static_cast<const BYTE*>(background.GetPixelAddress(p.x, p.y));
        const auto* narrow = static_cast<const BYTE*>(direct.GetPixelAddress(p.x, p.y));
        EXPECT_EQ(std::vector<BYTE>(wide, wide + 3), std::vector<BYTE>(narrow, narrow + 3));
        EXPECT_EQ(wide[3], 0xFF);
    }
    CImage skin = prefetch.Take(1);
    ASSERT_TRUE(skin.HasAlphaChannel());
    // Premultiplied: no colour above its alpha.
    const auto* corner = static_cast<const BYTE*>(skin.GetPixelAddress(1, 1));
    EXPECT_LE(corner[0], corner[3]);
    EXPECT_LE(corner[2], corner[3]);

    EXPECT_TRUE(prefetch.Take(1).IsNull());  // already handed over
    EXPECT_TRUE(prefetch.Take(2).IsNull());  // did not load
    EXPECT_TRUE(prefetch.Take(3).IsNull());  // never asked for
}

}  // namespace
