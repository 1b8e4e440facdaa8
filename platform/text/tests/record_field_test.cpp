/*
 * Tests the record field writers and readers, then the hex dump layout. Fields are prefilled with
 * '#', so the checks show that the writer cleared every unit after the stored text.
 */
#include "text/record_field.h"

#include <gtest/gtest.h>

#include <string>

#include "text/hex_dump.h"

namespace nqx::text {
namespace {

TEST(RecordField, CopiesCutToFitAlwaysTerminatedAndClearsTheRest) {
    struct Case {
        std::wstring_view text;
        std::wstring_view stored;
        bool whole;
    };
    const Case cases[] = {
        {L"", L"", true},
        {L"ABC", L"ABC", true},
        {L"ABCD", L"ABCD", true},                        // exactly fills the room before the terminator
        {L"ABCDE", L"ABCD", false},                      // one too long: cut, still terminated
        {std::wstring_view(L"AB\0CD", 5), L"AB", true},  // a C string ends at its NUL
    };
    for (const Case& c : cases) {
        wchar_t field[5];
        std::fill(std::begin(field), std::end(field), L'#');
        EXPECT_EQ(CopyToField(field, c.text), c.whole) << c.text.size();
        EXPECT_EQ(FieldText(field), c.stored);
        // Every unit from the end of the stored text onward must be NUL, the terminator included.
        for (size_t i = c.stored.size(); i < 5; ++i) EXPECT_EQ(field[i], L'\0') << i;
    }
    char narrow[4];
    EXPECT_FALSE(CopyToField(narrow, "12345"));
    // A 4-byte field holds three characters and the terminator.
    EXPECT_EQ(std::string(narrow), "123");
    // An empty span gives false and nothing is written.
    EXPECT_FALSE(CopyToField(std::span<char>(), "x"));  // nowhere to write even the terminator
}

TEST(RecordField, NeverEndsAFieldInHalfASurrogatePair) {
    if (sizeof(wchar_t) != 2) GTEST_SKIP() << "wide text is UTF-32 here";
    wchar_t field[3];
    // A field of 3 has room for "a" and the lead surrogate, but the pair is dropped whole.
    EXPECT_FALSE(CopyToField(field, L"a\U0001F600"));
    EXPECT_EQ(FieldText(field), L"a");
}

TEST(RecordField, ReadsStopAtTheFieldsEndWhenAWriterLeftNoTerminator) {
    const char full[4] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(FieldText(full), "WXYZ");
    // The rest of the array is zero-initialized, so the read stops at the first NUL after "ab".
    const wchar_t shortText[6] = L"ab";
    EXPECT_EQ(FieldText(shortText), L"ab");
    EXPECT_EQ(BoundedText(static_cast<const char*>(nullptr), 8), "");
    // The bound stops the read at three characters even though no NUL lies within them.
    EXPECT_EQ(BoundedText("abcdef", 3), "abc");
}

TEST(HexDump, LinesGroupsAndLimits) {
    const uint8_t bytes[33] = {0x00, 0xAB, 0xFF};
    // An empty span still gives the closing "\r\n".
    EXPECT_EQ(HexDump({}, {}), "\r\n");
    EXPECT_EQ(HexDump(std::span(bytes, 3), {}), "00 AB FF \r\n");
    HexDumpLayout link{.lineBytes = 2, .breakAfterFullLine = true};
    EXPECT_EQ(HexDump(std::span(bytes, 4), link), "00 AB \r\nFF 00 \r\n\r\n");
    HexDumpLayout grouped{.lineBytes = 4, .groupBytes = 2, .maxBytes = 5};
    // Only 5 of the 33 bytes are dumped. Two spaces split the first line of four into groups of
    // two, and the fifth byte, a zero, starts a new line.
    EXPECT_EQ(HexDump(bytes, grouped), "00 AB   FF 00 \r\n00 \r\n");
    // The loop stops after three entries (9 characters); the closing "\r\n" is added and the
    // result is cut back to 7.
    EXPECT_EQ(HexDump(bytes, {.maxChars = 7}).size(), 7u);
}

}  // namespace
}  // namespace nqx::text
