/*
 * Checks hex and base64 against known texts and round trips, and checks the strict refusals of
 * both decoders.
 */
#include <gtest/gtest.h>

#include "text/base64.h"
#include "text/hex.h"

namespace nqx::text {
namespace {

TEST(Hex, RoundTripsAndRejectsBadText) {
    const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x5A};
    EXPECT_EQ(ToHex(bytes), "007F80FF5A");
    EXPECT_EQ(ToHex(bytes, HexCase::kLower), "007f80ff5a");
    EXPECT_EQ(FromHex("007f80ff5A"), bytes);
    EXPECT_EQ(FromHex(""), std::vector<uint8_t>());
    // Each bad text has an odd length or holds a non-digit.
    for (const char* bad : {"0", "0G", "0 ", "g0", "000"}) EXPECT_FALSE(FromHex(bad)) << bad;
}

TEST(Base64, KnownTextsAndRoundTrips) {
    const struct {
        const char* clear;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::string clear = c.clear;
        const std::vector<uint8_t> bytes(clear.begin(), clear.end());
        EXPECT_EQ(Base64Encode(bytes), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), bytes) << c.encoded;
    }
    // 0xFB 0xFF 0xBF splits into the 6-bit values 62, 63, 62, 63, the last two alphabet
    // characters.
    const std::vector<uint8_t> high = {0xFB, 0xFF, 0xBF, 0x00};
    EXPECT_EQ(Base64Encode(high), "+/+/AA==");
    EXPECT_EQ(Base64Decode("+/+/AA=="), high);
}

TEST(Base64, StrictDecoding) {
    // In order: wrong length, "=" before data, three "=", only padding, a character outside the
    // alphabet, "=" in a group that is not last (twice), a line break, a space.
    for (const char* bad : {"A", "AB=C", "A===", "====", "AB$=", "AAAA=AAA", "AB==AAAA", "Zm9v\n", "Zm 9"})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace nqx::text
