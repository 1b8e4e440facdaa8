#include <gtest/gtest.h>

#include "text/code_page.h"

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
