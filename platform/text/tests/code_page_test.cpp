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

}  // namespace
}  // namespace nqx::text
