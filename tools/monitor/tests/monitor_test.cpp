/*
 * Tests the monitor in three layers. TokenWatch is fed notifications laid out as the system lays
 * them out, with a FakeEnvironment recording folders, starts and traces instead of acting. Next
 * comes the hidden window receiving a real WM_DEVICECHANGE. Last comes the built NQLMonitor.exe
 * run as separate processes. The TokenWatch tests fix the expected rule: one start per remembered
 * interface, freed only when that same interface is removed.
 */
#include "monitor.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

#include "message_pump.h"
#include "win/handles.h"

namespace nqx::monitor {
namespace {

// These are two different token names, so the watch can be seen telling one interface from
// another. kDrive is the one expected to be remembered.
const wchar_t kDrive[] =
    L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740&Rev_1.00#7&1a2b#{53f56308-b6bf-11d0-94f2}";
const wchar_t kHid[] = L"\\\\?\\HID#VID_3E1F&PID_8001#8&2c3d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kOtherToken[] = L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702&Rev_1.00#9&ffff";

// Tokens present, the uninstall entry and every start, captured rather than run.
class FakeEnvironment final : public MonitorEnvironment {
public:
    // The fake reports tokensPresent devices of type 1 and leaves their paths untouched.
    // tokensPresent must stay within the room the caller's array has, and setting it to 0 makes an
    // arrival find no token.
    uint32_t EnumTokenDevices(tagTOKEN_DEVICE* devices, uint32_t* count) override {
        *count = tokensPresent;
        for (uint32_t i = 0; i < tokensPresent; ++i) devices[i].type = 1;
        return 0;
    }
    std::optional<std::wstring> ReadDisplayIcon() override { return displayIcon; }
    // Every folder asked for is recorded, even when the fake then reports failure.
    bool SetCurrentFolder(const std::wstring& folder) override {
        folders.push_back(folder);
        return folderExists;
    }
    void StartClient(const ClientLaunch& launch) override { starts.push_back(launch); }
    void Trace(const std::wstring& text) override { traces.push_back(text); }

    uint32_t tokensPresent = 1;
    // The default value carries quotes and an icon index, so even the plain tests go through the
    // value's stripping.
    std::optional<std::wstring> displayIcon = L"\"C:\\Program Files\\Norqal\\NQLClient.exe\",0";
    bool folderExists = true;
    std::vector<std::wstring> folders;
    std::vector<ClientLaunch> starts;
    std::vector<std::wstring> traces;
};

// A notification as the system sends it: the header and the interface name after it.
class Broadcast {
public:
    // The size is the header up to dbcc_name plus the name and its terminating NUL. dbcc_size
    // carries that full size, as the system's own notifications do.
    Broadcast(const GUID& cls, const std::wstring& name) {
        const size_t size =
            offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
        bytes_.resize(size);
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes_.data());
        b->dbcc_size = static_cast<DWORD>(size);
        b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        b->dbcc_classguid = cls;
        std::memcpy(b->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    }
    // The pointer is valid only while this Broadcast, and so its byte vector, is alive.
    LPARAM lparam() { return reinterpret_cast<LPARAM>(bytes_.data()); }

private:
    std::vector<std::byte> bytes_;
};

// Every notification is expected to return 0, whatever it is.
void Arrive(TokenWatch& watch, const GUID& cls, const std::wstring& name) {
    Broadcast b(cls, name);
    EXPECT_EQ(watch.OnDeviceChange(DBT_DEVICEARRIVAL, b.lparam()), 0);
}

void Remove(TokenWatch& watch, const GUID& cls, const std::wstring& name) {
    Broadcast b(cls, name);
    EXPECT_EQ(watch.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, b.lparam()), 0);
}

// The drive and HID interfaces of one token arrive together. The first starts the client with the
// quoted program and its folder, and it is remembered.
TEST(TokenWatch, ATokenWithTwoInterfacesStartsTheClientOnce) {
    FakeEnvironment env;
    TokenWatch watch(env);
    Arrive(watch, kCdromInterfaceClass, kDrive);
    Arrive(watch, kHidInterfaceClass, kHid);
    ASSERT_EQ(env.starts.size(), 1u);
    EXPECT_EQ(env.starts[0].application, L"C:\\Program Files\\Norqal\\NQLClient.exe");
    EXPECT_EQ(env.starts[0].commandLine, L"\"C:\\Program Files\\Norqal\\NQLClient.exe\"");
    EXPECT_EQ(env.folders, std::vector<std::wstring>{L"C:\\Program Files\\Norqal"});
    EXPECT_EQ(watch.remembered(), kDrive);

    // Only the interface that started the client frees the next start.
    Remove(watch, kHidInterfaceClass, kHid);
    // The remembered drive is still held after the HID removal, so its return starts nothing. Only
    // its own removal clears it and lets the next arrival start again.
    Arrive(watch, kCdromInterfaceClass, kDrive);
    EXPECT_EQ(env.starts.size(), 1u);
    Remove(watch, kCdromInterfaceClass, kDrive);
    EXPECT_TRUE(watch.remembered().empty());
    Arrive(watch, kCdromInterfaceClass, kDrive);
    EXPECT_EQ(env.starts.size(), 2u);
}

// A name of more than 259 characters is remembered cut to 259. Its removal still clears it, which
// shows that removal compares the name cut in the same way.
TEST(TokenWatch, ALongInterfaceNameIsForgottenWhenItLeaves) {
    FakeEnvironment env;
    TokenWatch watch(env);
    const std::wstring name = std::wstring(kDrive) + std::wstring(300, L'x');
    Arrive(watch, kCdromInterfaceClass, name);
    EXPECT_EQ(watch.remembered().size(), 259u);
    Remove(watch, kCdromInterfaceClass, name);
    EXPECT_TRUE(watch.remembered().empty());
    Arrive(watch, kCdromInterfaceClass, name);
    EXPECT_EQ(env.starts.size(), 2u);
}

// None of these may start anything or be remembered: another interface class, a lower-case name
// (the notification test is case-sensitive), a non-token name, a query-remove event, and a volume
// header.
TEST(TokenWatch, NotificationsThatAreNotTokenArrivalsStartNothing) {
    FakeEnvironment env;
    TokenWatch watch(env);
    const GUID otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    Arrive(watch, otherClass, kDrive);
    Arrive(watch, kCdromInterfaceClass, L"\\\\?\\usbstor#cdrom&ven_vxusb&prod_w7740");
    Arrive(watch, kCdromInterfaceClass, L"\\\\?\\USBSTOR#CdRom&Ven_Other&Prod_Disk");
    Broadcast query(kCdromInterfaceClass, kDrive);
    EXPECT_EQ(watch.OnDeviceChange(DBT_DEVICEQUERYREMOVE, query.lparam()), 0);
    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    EXPECT_EQ(watch.OnDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume)), 0);
    EXPECT_TRUE(env.starts.empty());
    EXPECT_TRUE(watch.remembered().empty());
}

// With no token enumerated, another token's arrival leaves kDrive remembered. An arrival of the
// remembered name itself clears it without starting.
TEST(TokenWatch, AnArrivalWithoutATokenFoundForgetsThatInterface) {
    FakeEnvironment env;
    TokenWatch watch(env);
    Arrive(watch, kCdromInterfaceClass, kDrive);
    env.tokensPresent = 0;
    Arrive(watch, kCdromInterfaceClass, kOtherToken);
    EXPECT_EQ(watch.remembered(), kDrive);
    Arrive(watch, kCdromInterfaceClass, kDrive);
    EXPECT_TRUE(watch.remembered().empty());
    EXPECT_EQ(env.starts.size(), 1u);
}

// Each failure still leaves the interface remembered. A path without a backslash traces the
// header's text, a folder that cannot be entered traces "SetCurrentDirectory FAIL.", and an
// unreadable entry traces nothing here.
TEST(TokenWatch, AFailedStartIsNotRetriedUntilTheTokenLeaves) {
    const struct {
        std::optional<std::wstring> icon;
        bool folderExists;
        std::vector<std::wstring> traces;
    } cases[] = {
        {L"NQLClient.exe", true, {L"DisplayIcon Path don't have \\."}},
        {L"C:\\missing\\NQLClient.exe", false, {L"SetCurrentDirectory FAIL."}},
        {std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.displayIcon = c.icon;
        env.folderExists = c.folderExists;
        TokenWatch watch(env);
        Arrive(watch, kCdromInterfaceClass, kDrive);
        EXPECT_TRUE(env.starts.empty());
        EXPECT_EQ(env.traces, c.traces);
        EXPECT_EQ(watch.remembered(), kDrive);
        // The settings are corrected here, yet the second arrival must not start, because the
        // interface is still remembered until it is removed.
        env.displayIcon = L"C:\\Norqal\\NQLClient.exe";
        env.folderExists = true;
        Arrive(watch, kCdromInterfaceClass, kDrive);
        EXPECT_TRUE(env.starts.empty());
        Remove(watch, kCdromInterfaceClass, kDrive);
        Arrive(watch, kCdromInterfaceClass, kDrive);
        EXPECT_EQ(env.starts.size(), 1u);
    }
}

// CreateMonitorWindow's window must be invisible, titled with the class name, pass WM_DEVICECHANGE
// on to the watch, and post WM_QUIT when destroyed.
TEST(TokenWatch, TheHiddenWindowPassesNotificationsOn) {
    FakeEnvironment env;
    TokenWatch watch(env);
    const HWND window = CreateMonitorWindow(::GetModuleHandleW(nullptr), &watch);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, kMonitorWndClass);
    Broadcast b(kHidInterfaceClass, kHid);
    EXPECT_EQ(::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, b.lparam()), 0);
    EXPECT_EQ(env.starts.size(), 1u);
    ::DestroyWindow(window);
    MSG msg;
    // WM_QUIT is looked for in this thread's queue, the one that owns the window.
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "destroying the window ends the loop";
}

// The program itself, started twice and with the quit switch.
class MonitorProgram : public ::testing::Test {
protected:
    // NQLMonitor.exe is expected in the same folder as the test executable.
    static std::wstring Program() {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        return (std::filesystem::path(path).parent_path() / L"NQLMonitor.exe").wstring();
    }
    // An empty handle means the process could not start. The thread handle is closed at once,
    // because only the process is waited on.
    static win::UniqueHandle Start(const std::wstring& arguments) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        const std::wstring program = Program();
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info)) {
            return {};
        }
        ::CloseHandle(info.hThread);
        return win::UniqueHandle(info.hProcess);
    }
    static bool EndsWithin(const win::UniqueHandle& process, DWORD ms) {
        return ::WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0;
    }
    // An instance counts as running while a window of the monitor's class exists.
    static bool Running() { return ::FindWindowW(kMonitorWndClass, nullptr) != nullptr; }
};

// The sequence is as follows. The switch alone ends at once. A first start keeps running, and a
// second plain start ends while the first stays. "-Q" then ends both, and the first ends with code
// 0.
TEST_F(MonitorProgram, OneInstanceRunsAndTheQuitSwitchEndsIt) {
    ASSERT_FALSE(Running());
    win::UniqueHandle quitAlone = Start(L"/q");
    ASSERT_TRUE(quitAlone);
    EXPECT_TRUE(EndsWithin(quitAlone, 10000)) << "a first start with the quit switch ends at once";
    EXPECT_FALSE(Running());

    win::UniqueHandle first = Start(L"");
    ASSERT_TRUE(first);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil(Running, 10000));
    win::UniqueHandle second = Start(L"");
    EXPECT_TRUE(EndsWithin(second, 10000));
    // This 500 ms wait is expected to time out.
    EXPECT_FALSE(EndsWithin(first, 500)) << "a second start leaves the first running";

    win::UniqueHandle quit = Start(L"-Q");
    EXPECT_TRUE(EndsWithin(quit, 10000));
    EXPECT_TRUE(EndsWithin(first, 10000));
    // The code starts at 1 so that a failed GetExitCodeProcess cannot pass as 0.
    DWORD code = 1;
    ::GetExitCodeProcess(first.get(), &code);
    EXPECT_EQ(code, 0u);
    // A monitor left running would fail the first assertion the next time this test runs, so it is
    // terminated here.
    if (!EndsWithin(first, 0)) ::TerminateProcess(first.get(), 1);
}

}  // namespace
}  // namespace nqx::monitor
