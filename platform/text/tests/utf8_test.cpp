#include "text/utf8.h"

#include <gtest/gtest.h>

namespace nqx::text {
namespace {

TEST(Utf8, RoundTripsChineseAndCharactersBeyondTheBasicPlane) {
    const std::wstring wide = L"备份 Norqal 😀";
    const std::string utf8 = WideToUtf8(wide);
    EXPECT_EQ(utf8, "\xE5\xA4\x87\xE4\xBB\xBD Norqal \xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(utf8), wide);
}

TEST(Utf8, ReplacesInvalidSequences) {
    // A lone continuation byte, a truncated sequence, an overlong form and an encoded surrogate.
    EXPECT_EQ(Utf8ToWide("a\x80"
                         "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("\xE5\xA4"), L"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
}

TEST(Utf8, StrictDecodingRefusesWhatTheLenientOneReplaces) {
    EXPECT_EQ(Utf8ToWideStrict("\xE5\xA4\x87 \xF0\x9F\x98\x80"), std::wstring(L"备 😀"));
    EXPECT_EQ(Utf8ToWideStrict(""), std::wstring());
    // A real U+FFFD in the input is text, not an error.
    EXPECT_EQ(Utf8ToWideStrict("\xEF\xBF\xBD"), std::wstring(L"\uFFFD"));
    for (const char* bad : {"a\x80", "\xE5\xA4", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(Utf8ToWideStrict(bad)) << bad;
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
    const std::string text = "ab\xE5\xA4\x87";  // "ab" and one three-byte character
    EXPECT_EQ(Utf8PrefixWithin(text, 5), text);
    EXPECT_EQ(Utf8PrefixWithin(text, 4), "ab");
    EXPECT_EQ(Utf8PrefixWithin(text, 2), "ab");
    EXPECT_EQ(Utf8PrefixWithin(text, 1), "a");
    EXPECT_EQ(Utf8PrefixWithin(text, 0), "");
}

}  // namespace
}  // namespace nqx::text
