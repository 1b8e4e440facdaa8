// The memory scan itself: it finds a copy of a secret in either form, loses it once the copy is
// wiped, and fails when it has nothing left to look for, so that a scan whose runs were all dropped
// (or that was asked for nothing) cannot pass for a clean one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "secret_scan.h"

namespace {

using nqx::test::SecretScan;

// Heap copies of the text in the forms asked for, as the code under test would leave them.
struct Copies {
    std::vector<char> ansi;
    std::vector<wchar_t> wide;
    Copies(const char* text, bool narrow, bool utf16) {
        const size_t n = std::strlen(text);
        if (narrow) ansi.assign(text, text + n);
        if (utf16)
            for (size_t i = 0; i < n; ++i) wide.push_back(static_cast<wchar_t>(text[i]));
    }
    void Wipe() {
        ::SecureZeroMemory(ansi.data(), ansi.size());
        ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    }
    ~Copies() { Wipe(); }
};

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Each form is found in its own encoding only, and no longer once its copy is wiped.
TEST(SecretScan, FindsACopyInTheFormItHoldsUntilItIsWiped) {
    static constexpr char kSecret[] = "Gw3&Ry8*Nc5^Ub1";
    struct Case {
        bool ansi, wide;
        const char* expected;  // the form the scan must name
        const char* absent;    // the form it must not
    } const cases[] = {
        {true, false, "(ANSI)", "(UTF-16)"},
        {false, true, "(UTF-16)", "(ANSI)"},
    };
    for (const Case& c : cases) {
        SecretScan scan;
        scan.Add("secret", kSecret);
        EXPECT_TRUE(scan.Found().empty()) << ::testing::PrintToString(scan.Found());
        Copies copies(kSecret, c.ansi, c.wide);
        const std::vector<std::string> found = scan.Found();
        EXPECT_TRUE(AnyLineHas(found, std::string("secret ") + c.expected))
            << ::testing::PrintToString(found);
        EXPECT_FALSE(AnyLineHas(found, std::string("secret ") + c.absent)) << ::testing::PrintToString(found);
        copies.Wipe();
        EXPECT_TRUE(scan.Found().empty()) << c.expected << ": " << ::testing::PrintToString(scan.Found());
    }
}

// A scan that has nothing left to look for fails, whatever memory holds.
TEST(SecretScan, FailsWhenItHasNothingLeftToLookFor) {
    static constexpr char kCode[] = "815042";
    struct Case {
        const char* road;
        const char* text;
        bool ansi, wide;
        bool presentBefore;  // a copy stands in memory when the present runs are dropped
        const char* line;
    } const cases[] = {
        {"every run of both forms present before", kCode, true, true, true, "code (ANSI): nothing left"},
        {"every UTF-16 run present before", kCode, false, true, true, "code (UTF-16): nothing left"},
        {"a form too short for a run", "7", true, false, false, "code (ANSI): nothing left"},
        {"no form asked for", kCode, false, false, false, "nothing to look for"},
    };
    for (const Case& c : cases) {
        SecretScan scan;
        scan.Add("code", c.text, c.ansi, c.wide);
        {
            Copies before(c.text, c.presentBefore && c.ansi, c.presentBefore && c.wide);
            scan.DropRunsPresent();
        }
        const std::vector<std::string> found = scan.Found();
        EXPECT_TRUE(AnyLineHas(found, c.line)) << c.road << ": " << ::testing::PrintToString(found);
    }
    // The runs of a code absent before stay: the scan still has something to look for.
    SecretScan scan;
    scan.Add("code", kCode);
    scan.DropRunsPresent();
    EXPECT_GT(scan.Runs(), 0u);
    EXPECT_TRUE(scan.Found().empty()) << ::testing::PrintToString(scan.Found());
}

}  // namespace
