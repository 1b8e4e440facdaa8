/*
 * Table-driven GoogleTest cases pin down the input validators, firmware-version ordering, serial
 * grouping and hex conversion. Each table row pairs an input with its expected outcome and streams
 * the input on failure, so the failing row is named. Version rows are checked in both argument
 * orders.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/input_checks.h"
#include "core/text_helpers.h"

namespace nqlcomm {
namespace {

// One row of a validator table: the input and whether the check should accept it.
struct CheckCase {
    const wchar_t* text;
    bool valid;
};

// The 20- and 21-character rows bracket the upper limit and abc12 the lower one, while space, tab
// and non-ASCII letters show that only visible ASCII counts.
TEST(InputChecks, PasswordIsSixToTwentyVisibleAsciiCharacters) {
    const CheckCase cases[] = {
        {L"abc123", true},
        {L"Abc!@#$%^&*()_+-=[]{}", false},  // 21
        {L"Abc!@#$%^&*()_+-=[]{", true},    // 20
        {L"abc12", false},
        {L"", false},
        {L"abc 123", false},
        {L"abc\t123", false},
        {L"密码密码密码", false},
        {L"~~~~~~", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidPassword(c.text), c.valid) << c.text;
}

// The rejected rows cover a second digit of 2, a first digit of 2, ten and twelve digits, a letter
// and a +86 prefix.
TEST(InputChecks, PhoneNumberIsElevenDigitsStartingOneThreeToNine) {
    const CheckCase cases[] = {
        {L"13800138000", true},  {L"19912345678", true},     {L"12800138000", false},
        {L"23800138000", false}, {L"1380013800", false},     {L"138001380001", false},
        {L"1380013800a", false}, {L"+8613800138000", false}, {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidPhoneNumber(c.text), c.valid) << c.text;
}

TEST(InputChecks, EmailNeedsLocalPartAndDottedDomain) {
    const CheckCase cases[] = {
        {L"user@example.com", true},
        {L"first.last+tag@mail.example.cn", true},
        {L"a@b.co", true},
        {L"user@example", false},
        {L"user@@example.com", false},
        {L"@example.com", false},
        {L"user@.com", false},
        {L".user@example.com", false},
        {L"us..er@example.com", false},
        {L"user@exa_mple.com", false},
        {L"user@-example.com", false},
        {L"user@example.c", false},
        {L"user@example.c0m", false},
        {L"用户@example.com", false},
        {L"user name@example.com", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.text), c.valid) << c.text;
    // A 64-character local part passes and 65 fails, so the limit sits exactly at 64.
    EXPECT_FALSE(IsValidEmail(std::wstring(65, L'a') + L"@example.com"));
    EXPECT_TRUE(IsValidEmail(std::wstring(64, L'a') + L"@example.com"));
}

// Leading zeros are accepted, but fullwidth digits are not, so only ASCII 0 to 9 count.
TEST(InputChecks, ResetCodeIsEightDigits) {
    const CheckCase cases[] = {
        {L"12345678", true},   {L"00000000", true},  {L"1234567", false},
        {L"123456789", false}, {L"1234567a", false}, {L"１２３４５６７８", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidResetCode(c.text), c.valid) << c.text;
}

TEST(FirmwareVersions, ComparePartsAsNumbers) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        // Expected sign of comparing a with b: -1, 0 or 1; the comparator is only held to the
        // sign, not the magnitude.
        int sign;
    };
    // The rows expect leading zeros to be ignored (027 equals 27), missing trailing parts to equal
    // zero (1.0 equals 1.0.0), an oversized part to still order above 1, and a trailing letter to
    // order after none and by letter.
    const Case cases[] = {
        {L"0.99.027", L"0.99.027", 0},
        {L"0.99.027", L"0.99.27", 0},
        {L"0.99.028", L"0.99.027", 1},
        {L"0.99.027", L"0.100.001", -1},
        {L"1.0", L"0.99.999", 1},
        {L"1.0", L"1.0.0", 0},
        {L"1.0.1", L"1.0", 1},
        {L"", L"0.0.1", -1},
        {L"", L"", 0},
        {L"1.2a", L"1.2", 1},
        {L"1.2a", L"1.2b", -1},
        {L"99999999999999999999999", L"1", 1},
    };
    for (const auto& c : cases) {
        const int r = CompareFirmwareVersions(c.a, c.b);
        // (r > 0) - (r < 0) folds any result to -1, 0 or 1; for example, 37 gives 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << L" vs " << c.b;
        const int back = CompareFirmwareVersions(c.b, c.a);
        // Swapping the arguments must flip the sign, and equal rows must stay 0 both ways.
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << L" vs " << c.a;
    }
}

TEST(SerialFormat, GroupsOfFour) {
    EXPECT_EQ(FormatSerialGroups(L"1234567890ABCDEF"), L"1234 5678 90AB CDEF");
    // A last group may be shorter than four, and no separator follows the final group.
    EXPECT_EQ(FormatSerialGroups(L"12345"), L"1234 5");
    EXPECT_EQ(FormatSerialGroups(L"1234"), L"1234");
    EXPECT_EQ(FormatSerialGroups(L""), L"");
}

TEST(Hex, RoundTripsAndRejectsBadText) {
    const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF, 0x5A};
    // Output is uppercase, two digits per byte.
    EXPECT_EQ(ToHex(bytes), "007F80FF5A");
    // Parsing accepts either letter case.
    EXPECT_EQ(FromHex("007f80ff5A"), bytes);
    // Empty text is valid and yields no bytes, which differs from failure.
    EXPECT_EQ(FromHex(""), std::vector<uint8_t>());
    // Odd length, a non-hex letter and a space each make FromHex fail.
    EXPECT_FALSE(FromHex("0"));
    EXPECT_FALSE(FromHex("0G"));
    EXPECT_FALSE(FromHex("0 "));
}

}  // namespace
}  // namespace nqlcomm
