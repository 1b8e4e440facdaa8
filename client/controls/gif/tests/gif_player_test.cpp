// Frames drawn over each other with their disposals, as the animated picture shows them.
#include <gtest/gtest.h>

#include "gif/gif_decoder.h"
#include "gif/gif_player.h"
#include "gif_builder.h"

namespace nqx::gif {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBack = 0x123456;

// A 3 x 1 screen: frame 0 fills it red, then a one-pixel frame at x = 1 with the given disposal,
// then a one-pixel blue frame at x = 2.
Image ThreeFrames(uint8_t disposal) {
    const auto file =
        test::GifBuilder(3, 1, test::FourColours())
            .Frame({.width = 3, .height = 1, .indices = {0, 0, 0}, .delay = 10})
            .Frame({.x = 1, .width = 1, .height = 1, .indices = {1}, .delay = 20, .disposal = disposal})
            .Frame({.x = 2, .width = 1, .height = 1, .indices = {2}, .delay = 0})
            .Finish();
    return *Decode(file).image;
}

TEST(GifPlayer, DisposalsDecideWhatTheNextFrameDrawsOver) {
    const struct {
        uint8_t disposal;
        std::vector<uint32_t> third;  // the canvas once the third frame is drawn
    } cases[] = {
        {0, {kRed, kGreen, kBlue}},  // left in place
        {1, {kRed, kGreen, kBlue}},
        {2, {kRed, kBack, kBlue}},  // back to the background colour
        {3, {kRed, kRed, kBlue}},   // the area under it restored
    };
    for (const auto& c : cases) {
        const Image image = ThreeFrames(c.disposal);
        Player player(image, kBack);
        player.Restart();
        EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kRed, kRed, kRed}));
        EXPECT_EQ(player.CurrentDelayMs(), 100u);
        player.Advance();
        EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kRed, kGreen, kRed}));
        EXPECT_EQ(player.CurrentDelayMs(), 200u);
        player.Advance();
        EXPECT_EQ(player.canvas(), c.third) << int(c.disposal);
        EXPECT_EQ(player.current(), 2u);
    }
}

TEST(GifPlayer, WrapsAroundOnACleanCanvasAndKeepsTransparentPixels) {
    const auto file = test::GifBuilder(2, 1, test::FourColours())
                          .Frame({.width = 1, .height = 1, .indices = {0}, .delay = 10})
                          .Frame({.width = 2, .height = 1, .indices = {3, 1}, .delay = 10, .transparent = 3})
                          .Finish();
    const Image image = *Decode(file).image;
    Player player(image, kBack);
    player.Restart();
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kRed, kBack}));
    player.Advance();
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kRed, kGreen}));  // transparent over red
    player.Advance();
    EXPECT_EQ(player.current(), 0u);
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kRed, kBack}));  // cleared before frame 0
    player.SetBackground(kWhite);
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kWhite, kWhite}));
}

TEST(GifPlayer, FramesReachingPastTheScreenAreClipped) {
    const auto file =
        test::GifBuilder(2, 2, test::FourColours())
            .Frame({.x = 1,
                    .y = 1,
                    .width = 3,
                    .height = 3,
                    .indices = std::vector<uint8_t>(9, 2),
                    .delay = 10,
                    .disposal = 3})
            .Frame({.x = 60000, .y = 60000, .width = 2, .height = 2, .indices = {1, 1, 1, 1}, .delay = 10})
            .Finish();
    const Image image = *Decode(file).image;
    Player player(image, kBack);
    player.Restart();
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kBack, kBack, kBack, kBlue}));
    player.Advance();
    EXPECT_EQ(player.canvas(), (std::vector<uint32_t>{kBack, kBack, kBack, kBack}));
}

}  // namespace
}  // namespace nqx::gif
