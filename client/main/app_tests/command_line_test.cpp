// The quit switch: arguments only, never the program path.
#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// CommandArguments skips leading blanks and a plain or quoted program path, and keeps the space
// before the arguments; an unterminated quote or an empty line gives no arguments at all.
TEST(CommandLine, ArgumentsFollowThePlainOrQuotedProgramPath) {
    struct Case {
        const wchar_t* line;
        const wchar_t* arguments;
    } cases[] = {
        {L"NQLClient.exe", L""},
        {L"NQLClient.exe /q", L" /q"},
        {L"\"C:\\Program Files\\my-quick\\NQLClient.exe\" -Q", L" -Q"},
        {L"  C:\\a-q\\NQLClient.exe", L""},
        {L"\"C:\\unterminated -q", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandArguments(c.line), c.arguments) << c.line;
}

TEST(CommandLine, QuitSwitchIsASubstringOfTheArgumentsOnly) {
    struct Case {
        const wchar_t* line;
        bool quit;
    } cases[] = {
        {L"NQLClient.exe /q", true},
        {L"NQLClient.exe /Q", true},
        {L"NQLClient.exe -q", true},
        {L"NQLClient.exe -Q", true},
        {L"NQLClient.exe /quiet", true},  // the start of a longer word counts
        {L"NQLClient.exe", false},
        {L"NQLClient.exe /x", false},
        {L"\"C:\\tools-q\\NQLClient.exe\"", false},  // only the path has it
        {L"C:\\Q\\x-quick\\NQLClient.exe /s", false},
    };
    // Only the arguments reach HasQuitSwitch, so a q or Q in a directory or file name of the path
    // never counts; either a slash or a dash before q, in either case, does.
    for (const Case& c : cases) EXPECT_EQ(HasQuitSwitch(CommandArguments(c.line)), c.quit) << c.line;
}

}  // namespace
