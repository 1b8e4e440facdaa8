// The stand-in browser's page file: pages with their elements and frames, the page an address
// shows, and the lines it refuses.
#include <gtest/gtest.h>

#include "test_pages.h"

namespace nqx::standin {
namespace {

// One file covers comment and empty lines, a CRLF line, a title with a space, a label, an input
// with all three keys, a frame closed by "end", and a titleless page whose address extends the
// first.
TEST(TestPages, ReadsPagesFramesAndElementsInOrder) {
    std::wstring error;
    const auto pages = ParsePages(
        "# comment\n"
        "page https://mail.example.com/login \xE7\xA4\xBA\xE4\xBE\x8B Mail\r\n"
        "label User name\n"
        "input text id=user name=u class=c-user\n"
        "frame https://sso.example.com/box\n"
        "input password name=pwd\n"
        "end\n"
        "\n"
        "page https://mail.example.com/login/other\n",
        error);
    // The parse error is printed when the file is refused.
    ASSERT_TRUE(pages) << testing::PrintToString(error);
    ASSERT_EQ(pages->size(), 2u);
    const TestPage& mail = (*pages)[0];
    // The title is the rest of the page line after the address, with its CR removed.
    EXPECT_EQ(mail.title, L"\u793A\u4F8B Mail");
    ASSERT_EQ(mail.elements.size(), 2u);
    EXPECT_EQ(mail.elements[0].tag, L"LABEL");
    EXPECT_EQ(mail.elements[0].text, L"User name");
    EXPECT_EQ(mail.elements[1].type, std::optional<std::wstring>(L"text"));
    EXPECT_EQ(mail.elements[1].id, L"user");
    EXPECT_EQ(mail.elements[1].name, L"u");
    EXPECT_EQ(mail.elements[1].className, L"c-user");
    ASSERT_EQ(mail.frames.size(), 1u);
    EXPECT_EQ(mail.frames[0].address, L"https://sso.example.com/box");
    ASSERT_EQ(mail.frames[0].elements.size(), 1u);
    EXPECT_EQ(mail.frames[0].elements[0].name, L"pwd");
    // With no title, the second page falls back to its address.
    EXPECT_EQ((*pages)[1].title, L"https://mail.example.com/login/other");

    // The longest page address the address starts with.
    EXPECT_EQ(FindPage(*pages, L"https://mail.example.com/login?x=1"), &(*pages)[0]);
    // Both page addresses prefix this one, and the longer second one wins.
    EXPECT_EQ(FindPage(*pages, L"https://mail.example.com/login/other#a"), &(*pages)[1]);
    // No page address is a prefix of this shorter address, so nothing is found.
    EXPECT_EQ(FindPage(*pages, L"https://mail.example.com/"), nullptr);
}

// In order: an input before any page, a page without an address, a pair without "=", "end" with no
// frame open, a nested frame, an unknown keyword and a byte that is not UTF-8; each must fail and
// leave a non-empty reason.
TEST(TestPages, RefusesLinesItCannotRead) {
    for (const char* text :
         {"input text id=a\n", "page\n", "page https://a.example/\ninput text id\n",
          "page https://a.example/\nend\n", "page https://a.example/\nframe https://b/\nframe https://c/\n",
          "page https://a.example/\nbutton ok\n", "page https://a.example/ \xFF\n"}) {
        std::wstring error;
        EXPECT_FALSE(ParsePages(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace nqx::standin
