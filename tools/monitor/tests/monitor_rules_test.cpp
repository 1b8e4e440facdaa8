/*
 * Table-driven tests of the monitor's string rules. Each row pairs an input with its expected
 * answer, and each loop streams the input after EXPECT_EQ so a failure names the row that broke.
 * Nothing here touches the system.
 */
#include "monitor_rules.h"

#include <gtest/gtest.h>

namespace nqx::monitor {
namespace {

// Each of the four upper-case markers matches anywhere in a full interface name. Lower case, a
// neighbouring product or PID, a neighbouring VID and the empty name all fail.
TEST(MonitorRules, NotificationNamesOfTokens) {
    const struct {
        const wchar_t* name;
        bool token;
    } cases[] = {
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702&Rev_1.00#7&1a2b#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
         true},
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7738&Rev_1.00#7&1a2b#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
         true},
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740&Rev_1.00#7&1a2b#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
         true},
        {L"\\\\?\\HID#VID_3E1F&PID_8001#8&2c3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", true},
        // The notification test is case-sensitive, unlike the enumeration's.
        {L"\\\\?\\usbstor#cdrom&ven_vxusb&prod_w7702&rev_1.00#7&1a2b", false},
        {L"\\\\?\\HID#VID_3E1F&PID_8002#8&2c3d", false},
        {L"\\\\?\\HID#VID_3E1E&PID_8001#8&2c3d", false},
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7703&Rev_1.00", false},
        {L"", false},
    };
    // The expected value is compared for every row, so one bad row does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(IsTokenInterfaceName(c.name), c.token) << c.name;
}

// Each path is lowered as the enumeration does, then given to both class tests. Every row
// therefore also shows that the other class's test rejects it.
TEST(MonitorRules, EnumeratedPathsAndTheirTypes) {
    const struct {
        const wchar_t* path;
        std::optional<int32_t> cdrom;
        std::optional<int32_t> hid;
    } cases[] = {
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702&Rev_1.00#7&1a2b", 0, std::nullopt},
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7738&Rev_1.00#7&1a2b", 0, std::nullopt},
        {L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740&Rev_1.00#7&1a2b", 1, std::nullopt},
        // The drive's test needs the vendor as well.
        {L"\\\\?\\USBSTOR#CdRom&Ven_Other&Prod_W7702&Rev_1.00#7&1a2b", std::nullopt, std::nullopt},
        {L"\\\\?\\HID#VID_3E1F&PID_8001#8&2c3d", std::nullopt, 1},
        {L"\\\\?\\HID#VID_3E1F&PID_8002#8&2c3d", std::nullopt, std::nullopt},
    };
    // The lower-cased copy is kept in a named string because both tests take a view of it.
    for (const auto& c : cases) {
        const std::wstring lower = LowerAscii(c.path);
        EXPECT_EQ(CdromTokenType(lower), c.cdrom) << c.path;
        EXPECT_EQ(HidTokenType(lower), c.hid) << c.path;
    }
}

// Because the switch is found by substring, "-quiet" and "/Query" quit. A bare "q", a backslash
// form and unrelated switches do not.
TEST(MonitorRules, QuitSwitchAnywhereInTheCommandLine) {
    const struct {
        const wchar_t* line;
        bool quit;
    } cases[] = {
        {L"/q", true},     {L"/Q", true}, {L"-q", true}, {L"-Q", true},   {L"x -quiet", true},
        {L"/Query", true}, {L"", false},  {L"q", false}, {L"\\q", false}, {L"/x -a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasQuitSwitch(c.line), c.quit) << c.line;
}

// All four combinations of an existing mutex and the quit switch are covered.
TEST(MonitorRules, SecondStartsAndTheQuitSwitch) {
    EXPECT_EQ(DecideStartup(false, false), StartupAction::Monitor);
    EXPECT_EQ(DecideStartup(false, true), StartupAction::End);
    EXPECT_EQ(DecideStartup(true, false), StartupAction::End);
    EXPECT_EQ(DecideStartup(true, true), StartupAction::QuitRunning);
}

// Every accepted form must give the same program, the program in quotes as the whole command line,
// and its folder. Covered forms include quoted, indexed, a negative index, padded spaces, a comma
// inside the folder and a file at the drive root.
TEST(MonitorRules, IconPathFormsBecomeTheProgramApartFromItsCommandLine) {
    const std::wstring program = L"C:\\Program Files (x86)\\Norqal\\NQLClient.exe";
    const std::wstring folder = L"C:\\Program Files (x86)\\Norqal";
    const struct {
        std::wstring value;
        std::wstring application;
        std::wstring folder;
    } cases[] = {
        {program, program, folder},
        {L"\"" + program + L"\"", program, folder},
        {program + L",0", program, folder},
        {L"\"" + program + L"\",0", program, folder},
        {L"\"" + program + L",0\"", program, folder},
        {program + L",-101", program, folder},
        {L"  " + program + L" , 0 ", program, folder},
        {L"C:\\a,b\\NQLClient.exe", L"C:\\a,b\\NQLClient.exe", L"C:\\a,b"},
        {L"C:\\NQLClient.exe,0", L"C:\\NQLClient.exe", L"C:\\"},
    };
    // Each accepted value is parsed once, and its three fields are checked against the row.
    for (const auto& c : cases) {
        const std::optional<ClientLaunch> launch = LaunchFromDisplayIcon(c.value);
        // ASSERT stops the test here, because the checks below dereference the launch and would be
        // invalid on none.
        ASSERT_TRUE(launch) << c.value;
        EXPECT_EQ(launch->application, c.application) << c.value;
        EXPECT_EQ(launch->commandLine, L"\"" + c.application + L"\"") << c.value;
        EXPECT_EQ(launch->folder, c.folder) << c.value;
    }
    // The rejected forms are the empty value, a bare file name, a bare file name even after its
    // quotes and index go, a trailing backslash, and empty quotes.
    for (const wchar_t* bad : {L"", L"NQLClient.exe", L"\"NQLClient.exe\",0", L"C:\\Norqal\\", L"\"\""}) {
        EXPECT_FALSE(LaunchFromDisplayIcon(bad)) << bad;
    }
}

}  // namespace
}  // namespace nqx::monitor
