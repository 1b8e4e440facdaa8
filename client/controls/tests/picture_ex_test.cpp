// The animated picture on a real page: GIF files played frame by frame on the GIF's delays, still
// pictures of other kinds, damaged files, and the animation's end with its window.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gif_builder.h"
#include "screenshot.h"
#include "temp_folder.h"
#include "widgets_dialog.h"

namespace {

using nqx::gif::test::FourColours;
using nqx::gif::test::GifBuilder;
using widgets_test::Capture;
using widgets_test::Settle;

std::wstring WriteTemp(const nqx::test::TempFolder& folder, const std::wstring& name,
                       const std::vector<uint8_t>& bytes) {
    const std::wstring path = folder.wide() + L"\\" + name;
    std::ofstream(path.c_str(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A 40 x 30 screen: a blue frame filling it for half a second, then a red square drawn for a tenth
// (its delay of 2 is below the minimum) and cleared to the background after.
std::vector<uint8_t> TwoFrameGif() {
    return GifBuilder(40, 30, FourColours())
        .Application()
        .Frame({.width = 40, .height = 30, .indices = std::vector<uint8_t>(1200, 2), .delay = 50})
        .Comment({'n', 'q', 'x'})
        .Frame({.x = 10,
                .y = 10,
                .width = 10,
                .height = 10,
                .indices = std::vector<uint8_t>(100, 0),
                .delay = 2,
                .disposal = 2})
        .Finish();
}

// A 24-bit bottom-up BMP of one colour.
std::vector<uint8_t> SolidBmp(int width, int height, COLORREF colour) {
    const int row = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(row * height);
    std::vector<uint8_t> b(size, 0);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    u32(2, size);
    u32(10, 54);
    u32(14, 40);
    u32(18, uint32_t(width));
    u32(22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &b[54 + size_t(y) * row + size_t(x) * 3];
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    return b;
}

class PictureEx : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared_ = widgets_test::ShowWidgetsDialog(); }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override { ASSERT_NE(dlg.m_hWnd, nullptr); }
    void TearDown() override { dlg.picture.UnLoad(); }
    COLORREF Shown(int x, int y) {
        Settle(dlg.picture.m_hWnd);
        return Capture(dlg.picture.m_hWnd)->At(x, y);
    }
    static std::unique_ptr<WidgetsDialog> shared_;
    WidgetsDialog& dlg = *shared_;
    nqx::test::TempFolder folder_;  // the pictures each test writes
};
std::unique_ptr<WidgetsDialog> PictureEx::shared_;

TEST_F(PictureEx, SingleImageGifIsAStillPicture) {
    const auto path = WriteTemp(folder_, L"still.gif",
                                GifBuilder(12, 8, FourColours())
                                    .Frame({.width = 12, .height = 8, .indices = std::vector<uint8_t>(96, 1)})
                                    .Finish());
    CPictureEx& p = dlg.picture;
    ASSERT_TRUE(p.Load(path.c_str()));
    EXPECT_TRUE(p.IsGIF());
    EXPECT_EQ(p.GetFrameCount(), 1);
    RECT r{};
    p.GetClientRect(&r);
    EXPECT_EQ(r.right, 12);  // the control takes the picture's size
    EXPECT_EQ(r.bottom, 8);
    EXPECT_TRUE(p.Draw());
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(Shown(5, 5), RGB(0, 255, 0));
}

TEST_F(PictureEx, AnimationFollowsTheGifDelaysOnATimer) {
    const auto path = WriteTemp(folder_, L"anim.gif", TwoFrameGif());
    CPictureEx& p = dlg.picture;
    ASSERT_TRUE(p.Load(path.c_str()));
    EXPECT_EQ(p.GetFrameCount(), 2);

    // Frame 0 stays 500 ms from the start of play, frame 1 100 ms; nothing runs between frames.
    // The times count from Draw, where the first delay starts: anything the test does after it
    // (a capture takes the thread a while on a loaded machine) belongs to the first frame's time.
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel0, &user0);
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(p.Draw());  // started, not rendered as a still
    EXPECT_TRUE(p.IsPlaying());
    nqx::test::PumpMessagesFor(250);
    EXPECT_EQ(p.GetCurrentFrame(), 0);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return p.GetCurrentFrame() == 1; }, 3000));
    const DWORD first = ::GetTickCount() - start;
    EXPECT_GE(first, 450u);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return p.GetCurrentFrame() == 0; }, 2000));
    const DWORD second = ::GetTickCount() - start - first;
    EXPECT_LT(second, 400u);
    nqx::test::PumpMessagesFor(100);
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel1, &user1);
    auto ticks = [](FILETIME f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    const uint64_t busy = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0);  // 100 ns units
    const uint64_t wall = uint64_t(::GetTickCount() - start) * 10000;
    EXPECT_LT(busy, wall / 2) << "the animation kept the thread busy";

    // What each frame puts on the display, read with the animation stopped on it: the red square
    // shows for a tenth of a second only, less than a capture may take beside other work.
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return p.GetCurrentFrame() == 1; }, 3000));
    p.Stop();
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(Shown(15, 15), RGB(255, 0, 0));
    EXPECT_EQ(Shown(5, 5), RGB(0, 0, 255));
    nqx::test::SaveScreenshot(L"gif_second_frame_red_square");
    nqx::test::PumpMessagesFor(700);
    EXPECT_EQ(p.GetCurrentFrame(), 1) << "a stopped animation moved on";

    // Played again, it starts over at the blue frame without the square.
    EXPECT_FALSE(p.Draw());
    p.Stop();
    EXPECT_EQ(p.GetCurrentFrame(), 0);
    EXPECT_EQ(Shown(15, 15), RGB(0, 0, 255));
}

TEST_F(PictureEx, DestroyingTheWindowEndsTheAnimation) {
    CPictureEx p;
    ASSERT_TRUE(p.Create(L"", WS_CHILD | WS_VISIBLE, CRect(300, 180, 340, 210), &dlg));
    const auto bytes = TwoFrameGif();
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    ASSERT_NE(memory, nullptr);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    ASSERT_TRUE(p.Load(memory, DWORD(bytes.size())));
    ::GlobalFree(memory);  // the picture keeps what it needs
    p.Draw();
    EXPECT_TRUE(p.IsPlaying());
    p.DestroyWindow();
    EXPECT_FALSE(p.IsPlaying());
    nqx::test::PumpMessagesFor(700);  // no timer reaches a window that is gone
    EXPECT_EQ(p.GetCurrentFrame(), 0);
}

TEST_F(PictureEx, BitmapLoadsAsAStillPictureOfItsPixelSize) {
    const auto path = WriteTemp(folder_, L"still.bmp", SolidBmp(20, 10, RGB(200, 100, 50)));
    CPictureEx& p = dlg.picture;
    ASSERT_TRUE(p.Load(path.c_str()));
    EXPECT_FALSE(p.IsGIF());
    EXPECT_EQ(p.GetSize().cx, 20);
    EXPECT_EQ(p.GetSize().cy, 10);
    RECT r{};
    p.GetClientRect(&r);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 10);
    EXPECT_TRUE(p.Draw());
    EXPECT_EQ(Shown(10, 5), RGB(200, 100, 50));

    // Only part of it shown: the paint rectangle's top-left goes to the control's.
    p.SetBkColor(RGB(9, 9, 9));
    EXPECT_EQ(Shown(10, 5), RGB(9, 9, 9));
    const RECT part{2, 2, 6, 6};
    p.SetPaintRect(&part);
    RECT back{};
    EXPECT_TRUE(p.GetPaintRect(&back));
    EXPECT_TRUE(::EqualRect(&back, &part));
}

TEST_F(PictureEx, DamagedOrMissingFilesFailAndLeaveTheControlUsable) {
    auto damaged = TwoFrameGif();
    damaged[13 + 12] = 0x99;  // the first block after the colour table
    const auto truncated = std::vector<uint8_t>(damaged.begin(), damaged.begin() + 8);
    auto noImage = GifBuilder(4, 4, FourColours()).Finish();
    const struct {
        const wchar_t* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {L"blocks.gif", damaged},
        {L"short.gif", truncated},
        {L"noimage.gif", noImage},
        {L"huge.gif",
         [] {
             auto g = GifBuilder(4, 4, FourColours())
                          .Frame({.width = 4, .height = 4, .indices = std::vector<uint8_t>(16, 0)})
                          .Finish();
             g[6] = g[7] = 0xFF;  // a 65535-pixel-wide screen
             return g;
         }()},
        {L"text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}},
        {L"empty.gif", {}},
    };
    CPictureEx& p = dlg.picture;
    for (const auto& c : cases) {
        const auto path = WriteTemp(folder_, c.name, c.bytes);
        EXPECT_FALSE(p.Load(path.c_str())) << c.name;
        EXPECT_FALSE(p.IsReady());
        EXPECT_FALSE(p.Draw());
    }
    EXPECT_FALSE(p.Load(L"C:\\nqx-missing\\ClickOK.gif"));
    const auto good = WriteTemp(folder_, L"good.gif", TwoFrameGif());
    EXPECT_TRUE(p.Load(good.c_str()));
}

}  // namespace
