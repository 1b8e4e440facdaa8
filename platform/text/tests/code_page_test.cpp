#include <gtest/gtest.h>

#include "text/code_page.h"
#include "text/record_field.h"

namespace nqx::text {
namespace {

TEST(CodePage, ChineseRoundTripsThroughGbk) {
    const std::wstring wide = L"备份 Norqal";
    const std::string gbk = WideToCodePage(wide, 936);
    EXPECT_EQ(gbk, "\xB1\xB8\xB7\xDD Norqal");
    EXPECT_EQ(CodePageToWide(gbk, 936), wide);
}

TEST(CodePage, AnsiIsTheSystemCodePage) {
    EXPECT_EQ(AnsiToWide("plain ascii"), L"plain ascii");
    EXPECT_EQ(WideToAnsi(L"plain ascii"), "plain ascii");
    EXPECT_EQ(WideToAnsi(L""), "");
    EXPECT_EQ(AnsiToWide(""), L"");
    // A character the code page lacks becomes its default character, never a cut string.
    EXPECT_EQ(WideToCodePage(L"a\u4E00b", 1252), "a?b");
}

TEST(CodePage, StrictGbkRefusesWhatItCannotCarry) {
    EXPECT_EQ(WideToCodePageStrict(L"张三 zs", 936), std::optional<std::string>("\xD5\xC5\xC8\xFD zs"));
    EXPECT_EQ(CodePageToWideStrict("\xD5\xC5\xC8\xFD zs", 936), std::optional<std::wstring>(L"张三 zs"));
    EXPECT_EQ(WideToCodePageStrict(L"", 936), std::optional<std::string>(""));
    // A character without a GBK form, or a lead byte without its trail byte, is refused whole.
    EXPECT_EQ(WideToCodePageStrict(L"a\U0001F600", 936), std::nullopt);
    EXPECT_EQ(CodePageToWideStrict("ab\xD5", 936), std::nullopt);
}

}  // namespace
}  // namespace nqx::text

namespace nqx::text {
namespace {

TEST(CodePage, StrictUtf8RefusesAnUnpairedSurrogate) {
    EXPECT_EQ(WideToCodePageStrict(L"a\u00E9", CP_UTF8), std::optional<std::string>("a\xC3\xA9"));
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    EXPECT_EQ(WideToCodePageStrict(lone, CP_UTF8), std::nullopt);
}

TEST(CodePage, NarrowFieldsAreCutBetweenCharactersAndTerminated) {
    struct Case {
        std::wstring_view text;
        size_t fieldSize;
        std::string_view stored;
        bool whole;
    };
    const Case cases[] = {
        {L"张三", 5, "\xD5\xC5\xC8\xFD", true},  // two double-byte characters fill the room exactly
        {L"张三", 4, "\xD5\xC5", false},         // the second would lose its trail byte: left out
        {L"a张", 3, "a", false},
        {L"abc", 1, "", false},
        {L"", 4, "", true},
    };
    for (const Case& c : cases) {
        char field[8];
        std::fill(std::begin(field), std::end(field), '#');
        EXPECT_EQ(WideToCodePageField(std::span(field, c.fieldSize), c.text, 936), c.whole) << c.fieldSize;
        EXPECT_EQ(FieldText(std::span<const char>(field, c.fieldSize)), c.stored) << c.fieldSize;
        EXPECT_EQ(field[c.fieldSize - 1], '\0');
        EXPECT_EQ(field[c.fieldSize], '#');  // nothing written past the field
    }
    // A long text is cut quickly and still at a boundary.
    const std::wstring longText(100000, L'张');
    char field[7];
    EXPECT_FALSE(WideToCodePageField(field, longText, 936));
    EXPECT_EQ(std::string(field).size(), 6u);
}

TEST(CodePage, FieldsReadBackToWideText) {
    const char gbk[6] = {'\xD5', '\xC5', '\xC8', '\xFD', 'x', 'y'};  // filled to the end, no terminator
    EXPECT_EQ(CodePageFieldToWide(gbk, 936), L"张三xy");
    wchar_t wide[4];
    EXPECT_FALSE(CodePageToWideField(wide, "\xD5\xC5\xC8\xFDxy", 936));
    EXPECT_EQ(FieldText(wide), L"张三x");
}

}  // namespace
}  // namespace nqx::text
