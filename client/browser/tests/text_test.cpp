/*
 * Checks the GBK and UTF-8 text helpers: empty gives empty, Chinese round-trips through both
 * encodings, and one character without a GBK form or a malformed sequence empties the whole
 * result. A NUL ends the text in every direction, and GBK results stay the same while another
 * thread switches the C runtime locale. The last test checks that the user data folder path is the
 * shared one, without a trailing backslash, and exists.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <clocale>
#include <thread>
#include <vector>

#include "files/data_folder.h"
#include "site_text.h"
#include "text/code_page.h"

namespace {

// CJK text with full-width punctuation, every character of which the round trip at 642 expects GBK
// to hold.
const std::wstring kChinese = L"中文网站登录：账号「张三」";

TEST(SiteText, EmptyInEmptyOut) {
    EXPECT_EQ(WStringToString(L""), "");
    EXPECT_EQ(StringToWString(""), L"");
    EXPECT_EQ(Utf8ToWString(""), L"");
    EXPECT_EQ(WStringToUtf8(L""), "");
}

TEST(SiteText, ChineseRoundTripsThroughGbkAndUtf8) {
    const std::string gbk = WStringToString(kChinese);
    EXPECT_EQ(gbk.substr(0, 4), "\xD6\xD0\xCE\xC4");  // 中文 in GBK
    EXPECT_EQ(StringToWString(gbk), kChinese);
    const std::string utf8 = WStringToUtf8(kChinese);
    EXPECT_EQ(utf8.substr(0, 6), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(Utf8ToWString(utf8.c_str()), kChinese);
    EXPECT_EQ(WStringToString(L"abc 123"), "abc 123");
}

TEST(SiteText, ACharacterWithoutGbkFormEmptiesTheWholeText) {
    EXPECT_EQ(WStringToString(L"账号\U0001F600"), "");    // an emoji
    EXPECT_EQ(WStringToString(L"caf\u00E9 \u0915"), "");  // Devanagari has no GBK form
    EXPECT_EQ(WStringToString(std::wstring(L"a\xD800"
                                           L"b")),
              "");                                // an unpaired surrogate
    EXPECT_EQ(StringToWString("ab\xD6"), L"");    // a lead byte without its trail byte
    EXPECT_EQ(StringToWString("\x81\x20"), L"");  // an invalid trail byte
    // Callers that store the result tell "nothing to convert" from "no GBK form".
    EXPECT_TRUE(LacksGbkForm(L"账号\U0001F600"));
    EXPECT_TRUE(LacksGbkForm(L"caf\u00E9 \u0915"));
    EXPECT_FALSE(LacksGbkForm(L""));
    EXPECT_FALSE(LacksGbkForm(L"账号"));
    // The NUL comes first, so LacksGbkForm stops there and never weighs the emoji after it.
    EXPECT_FALSE(LacksGbkForm(std::wstring(L"\0\U0001F600", 3)));  // nothing before the NUL
}

TEST(SiteText, MalformedOrNullUtf8IsEmptyAndNulEndsTheText) {
    EXPECT_EQ(Utf8ToWString(nullptr), L"");
    EXPECT_EQ(Utf8ToWString("ok\xC3("), L"");
    EXPECT_EQ(Utf8ToWString("\xED\xA0\x80"), L"");  // an encoded surrogate
    EXPECT_EQ(Utf8ToWString("\xC0\xAF"), L"");      // an overlong form
    // The literal's NUL ends the C string, so cd never reaches the call; the counted forms at 671
    // to 673 carry the NUL inside their length and still stop there.
    EXPECT_EQ(Utf8ToWString("ab\0cd"), L"ab");
    EXPECT_EQ(WStringToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(WStringToString(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(StringToWString(std::string("ab\0cd", 5)), L"ab");
}

// Conversions on many threads while another switches the runtime's locale: GBK is always GBK.
TEST(SiteText, GbkConversionsIgnoreTheLocaleOnEveryThread) {
    const std::string expected = WStringToString(kChinese);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (WStringToString(kChinese) != expected || StringToWString(expected) != kChinese) ++wrong;
            }
        });
    }
    // While the main thread flips the locale 200 times, four threads run 500 conversion pairs
    // each; any result unlike the one taken before the threads started counts as wrong.
    for (int i = 0; i < 200; ++i) std::setlocale(LC_ALL, i % 2 ? "C" : "English");
    for (auto& t : threads) t.join();
    // Restores the "C" locale so later tests in the process do not run under "English".
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SiteText, DataFolderIsTheSharedOneWithoutTrailingBackslash) {
    const std::string folder = GetUserDataDir();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder, nqx::text::WideToAnsi(nqx::files::DataFolder()));
    EXPECT_EQ(folder.substr(folder.size() - 7), "\\Norqal");
    EXPECT_NE(::GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    // A second call returns the same path.
    EXPECT_EQ(GetUserDataDir(), folder);
}

}  // namespace
