// The client's repair against FixBho's logic in a second process (fixbho_peer, copied in as
// "FixBho.exe" beside a test client folder), writing into the test's own registry keys.
#include "bho_repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bho_builds.h"
#include "message_pump.h"
#include "repair_handshake.h"
#include "temp_folder.h"
#include "test_registry.h"
#include "threading/window_tasks.h"

namespace nqx::bho {
namespace {

namespace fs = std::filesystem;

// The folder of the running test executable, where SetUp expects fixbho_peer.exe.
fs::path TestProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// Parent folders are created first, so paths under AccessoryFile or the build folders can be
// written into a fresh temp folder.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Starts the program as is, without elevation, or refuses as a user declining the prompt would.
class PlainStarter final : public ElevatedStarter {
public:
    // A refusal other than ERROR_SUCCESS makes Start fail without starting anything, the way
    // RunasStarter reports a declined prompt with ERROR_CANCELLED.
    explicit PlainStarter(DWORD refusal = ERROR_SUCCESS) : refusal_(refusal) {}
    win::UniqueHandle Start(const std::wstring& program, DWORD* error) override {
        ++starts;
        if (refusal_ != ERROR_SUCCESS) {
            *error = refusal_;
            return {};
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // CreateProcessW may write into the command-line buffer, so it is a mutable string. The
        // quotes keep spaces in the temp path from splitting the program name.
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info)) {
            *error = ::GetLastError();
            return {};
        }
        ::CloseHandle(info.hThread);
        *error = ERROR_SUCCESS;
        return win::UniqueHandle(info.hProcess);
    }
    // Counts every call, refused ones included; atomic so that a count raised on a task thread can
    // be read from the test's thread.
    std::atomic<int> starts{0};

private:
    DWORD refusal_;
};

// A client folder with FixBho (the peer), the builds' source copies and empty build folders.
class BhoRepair : public ::testing::Test {
protected:
    void SetUp() override {
        // Named FixBho.exe because RunFixBho starts setup.folder + "FixBho.exe".
        fs::copy_file(TestProgramFolder() / "fixbho_peer.exe", temp_ / "FixBho.exe");
        // Source copies for CopyMissingBhoBuilds; the content is only a marker.
        WriteFile(temp_ / "AccessoryFile" / "x86" / "NQX_BHO.dll", "x86");
        WriteFile(temp_ / "AccessoryFile" / "x64" / "NQX_BHO.dll", "x64");
        // The target folders start empty, so IsBhoRegistered is false before any repair.
        fs::create_directories(temp_ / "x86");
        fs::create_directories(temp_ / "x64");
        ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_REGISTRY", registry_.name().c_str());
        ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_UNWRITABLE", nullptr);
        ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_SQUAT", nullptr);
        ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_HANG", nullptr);
    }

    // A non-administrator 64-bit client on the temp folder and the test's registry. The folder
    // gets a trailing backslash because file names are appended to it directly.
    RepairSetup Setup(std::shared_ptr<ElevatedStarter> starter) {
        RepairSetup setup;
        setup.folder = temp_.wide() + L"\\";
        setup.registry = registry_.base();
        setup.sixtyFourBitWindows = true;
        setup.runAsAdmin = false;
        setup.starter = std::move(starter);
        // A 30 s bound instead of the 120 s default, so a stuck peer fails the test sooner.
        setup.fixBhoWaitMs = 30000;
        return setup;
    }

    nqx::test::TempFolder temp_;
    test::TestRegistry registry_;
};

TEST_F(BhoRepair, FixBhoRepairsAndTheClientSeesIt) {
    const RepairSetup setup = Setup(std::make_shared<PlainStarter>());
    EXPECT_FALSE(IsBhoRegistered(setup));
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::Repaired);
    EXPECT_TRUE(IsBhoRegistered(setup));
}

TEST_F(BhoRepair, StartedThroughRunasLikeTheClientDoes) {
    const RepairSetup setup = Setup(std::make_shared<RunasStarter>());
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::Repaired);
    EXPECT_TRUE(IsBhoRegistered(setup));
}

TEST_F(BhoRepair, FixBhoFailingIsReportedAsFailure) {
    ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_UNWRITABLE", L"1");
    // The status word itself carries FixBho's 2.
    {
        // A hand-made channel lets the test read the peer's raw status. The enclosing block closes
        // it before RepairThroughFixBho below; otherwise Create would find the objects and fail
        // with ERROR_ALREADY_EXISTS.
        DWORD error = 0;
        auto channel = RepairStatusChannel::Create(&error);
        ASSERT_TRUE(channel) << error;
        PlainStarter starter;
        win::UniqueHandle process = starter.Start(temp_.wide() + L"\\FixBho.exe", &error);
        ASSERT_TRUE(process) << error;
        ASSERT_EQ(::WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        EXPECT_EQ(channel->TakeStatus(), kRepairFailed);
    }
    // Through the real path, the peer's kRepairFailed becomes FailedThroughFixBho.
    const RepairSetup setup = Setup(std::make_shared<PlainStarter>());
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    EXPECT_FALSE(IsBhoRegistered(setup));
}

TEST_F(BhoRepair, RefusedElevationIsNotARepair) {
    auto starter = std::make_shared<PlainStarter>(ERROR_CANCELLED);
    const RepairSetup setup = Setup(starter);
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    // Exactly one start attempt: a refusal is not retried.
    EXPECT_EQ(starter->starts, 1);
    // The handshake objects went with the attempt: the next one starts afresh.
    const RepairSetup retry = Setup(std::make_shared<PlainStarter>());
    // Works only because the first attempt's channel was destroyed on return. With no other handle
    // open, the named objects are gone, and Create succeeds again.
    EXPECT_EQ(RepairThroughFixBho(retry), RepairResult::Repaired);
}

TEST_F(BhoRepair, AFixBhoThatNeverStartsIsNotARepair) {
    // With no FixBho.exe, ShellExecuteExW fails, and Start returns no process.
    fs::remove(temp_ / "FixBho.exe");
    const RepairSetup setup = Setup(std::make_shared<RunasStarter>());
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    EXPECT_FALSE(IsBhoRegistered(setup));
}

// Starts the program and keeps its handle, so that the test can end what it started.
class KeepingStarter final : public ElevatedStarter {
public:
    // Duplicates the handle because RepairThroughFixBho closes its own copy on return; the
    // duplicate lets the test end the peer afterwards.
    win::UniqueHandle Start(const std::wstring& program, DWORD* error) override {
        win::UniqueHandle process = plain_.Start(program, error);
        if (process) {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), process.get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            started.reset(copy);
        }
        return process;
    }
    win::UniqueHandle started;

private:
    PlainStarter plain_;
};

// An installation without the builds' source copies: a repair writes no keys that name missing files
// and reports failure with the failure text, both in process and through FixBho.
TEST_F(BhoRepair, ARepairWhoseBuildsAreMissingFails) {
    // Leaves CopyMissingBhoBuilds nothing to copy, so the build folders stay empty.
    fs::remove_all(temp_ / "AccessoryFile");
    RepairSetup setup = Setup(std::make_shared<PlainStarter>());
    setup.runAsAdmin = true;
    EXPECT_EQ(RepairInProcess(setup), RepairResult::FailedInProcess);
    // No keys are written, because the builds check comes before WriteBhoKeys.
    EXPECT_FALSE(CheckBhoKeys(setup.registry, setup.sixtyFourBitWindows));
    EXPECT_STREQ(RepairResultText(RepairInProcess(setup)), L"修复失败，请重新修复或卸载安装最新版本！");
    // Only x64 in place is not enough either.
    WriteFile(temp_ / "x64" / "NQX_BHO.dll", "x64");
    // x86 is still missing, so AreBhoBuildsPresent is false.
    EXPECT_EQ(RepairInProcess(setup), RepairResult::FailedInProcess);
    // Removed again so that the FixBho run starts with neither build.
    fs::remove(temp_ / "x64" / "NQX_BHO.dll");
    setup.runAsAdmin = false;
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    // Stays false whatever keys the peer wrote, since a registration also needs both builds.
    EXPECT_FALSE(IsBhoRegistered(setup));
}

TEST_F(BhoRepair, AFixBhoThatNeverEndsIsGivenUpAfterTheWait) {
    ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_HANG", L"1");
    auto starter = std::make_shared<KeepingStarter>();
    RepairSetup setup = Setup(starter);
    // After 500 ms the wait times out, and TakeStatus still finds kRepairNoResult, which counts as
    // a failure.
    setup.fixBhoWaitMs = 500;
    const DWORD begin = ::GetTickCount();
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    // Well above 500 ms but far below the 30 s from Setup, so this proves fixBhoWaitMs is
    // honoured. The unsigned subtraction also holds across a GetTickCount wrap.
    EXPECT_LT(::GetTickCount() - begin, 10000u);
    // The peer is still running; ending it through the duplicate keeps it from outliving the test.
    ASSERT_TRUE(starter->started);
    ::TerminateProcess(starter->started.get(), 0);
    ::WaitForSingleObject(starter->started.get(), 10000);
}

// FixBho is started only without administrator rights, and the start does not wait for it.
TEST_F(BhoRepair, RunFixBhoStartsItOnlyWithoutAdministratorRightsAndDoesNotWait) {
    ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_HANG", L"1");
    auto starter = std::make_shared<PlainStarter>();
    RepairSetup setup = Setup(starter);
    DWORD error = ERROR_INVALID_FUNCTION;
    // With administrator rights, RunFixBho starts nothing yet overwrites the error with
    // ERROR_SUCCESS, replacing the ERROR_INVALID_FUNCTION placed here.
    setup.runAsAdmin = true;
    EXPECT_FALSE(RunFixBho(setup, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(starter->starts, 0);

    setup.runAsAdmin = false;
    const win::UniqueHandle process = RunFixBho(setup, &error);
    ASSERT_TRUE(process) << error;
    EXPECT_EQ(starter->starts, 1);
    // A zero-timeout wait on the hanging peer returns WAIT_TIMEOUT, which shows that RunFixBho
    // returned while the peer was still running.
    EXPECT_EQ(::WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 10000);
}

TEST_F(BhoRepair, HandshakeObjectsMadeBySomeoneElseAreRefused) {
    ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_SQUAT", L"1");
    // In squat mode, the peer makes the handshake objects itself before any client does.
    PlainStarter squatStarter;
    DWORD error = 0;
    win::UniqueHandle squatter = squatStarter.Start(temp_.wide() + L"\\FixBho.exe", &error);
    ASSERT_TRUE(squatter) << error;
    ::SetEnvironmentVariableW(L"NQX_FIXBHO_PEER_SQUAT", nullptr);
    // Pumps messages until the squatter's mapping can be opened, so the client below surely finds
    // it existing.
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([] {
        win::UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, kRepairStatusMappingName));
        return mapping.valid();
    }));

    auto starter = std::make_shared<PlainStarter>();
    const RepairSetup setup = Setup(starter);
    EXPECT_EQ(RepairThroughFixBho(setup), RepairResult::FailedThroughFixBho);
    // Create fails with ERROR_ALREADY_EXISTS before RunFixBho is reached, so nothing is started.
    EXPECT_EQ(starter->starts, 0) << "FixBho is not started against a forged status";
    EXPECT_FALSE(IsBhoRegistered(setup));

    ::TerminateProcess(squatter.get(), 0);
    ::WaitForSingleObject(squatter.get(), 10000);
}

TEST_F(BhoRepair, RegistrationNeedsTheBuildsBesideTheClient) {
    RepairSetup setup = Setup(nullptr);
    // Keys alone, with empty build folders, are not a registration; once both builds are copied
    // beside the client, they are.
    ASSERT_TRUE(WriteBhoKeys(setup.registry, setup.folder, true));
    EXPECT_FALSE(IsBhoRegistered(setup));
    CopyMissingBhoBuilds(setup.folder);
    EXPECT_TRUE(IsBhoRegistered(setup));
}

// Records what the window side sees, and on which thread.
class RecordingHost final : public RepairHost {
public:
    // Remembers the constructing thread, the test's; a call from any other thread sets offThread.
    RecordingHost() : thread_(::GetCurrentThreadId()) {}

    void EnableRepairButton(bool enable) override {
        offThread |= ::GetCurrentThreadId() != thread_;
        events.push_back(enable ? L"enable" : L"disable");
    }
    void ShowRepairResult(RepairResult result) override {
        offThread |= ::GetCurrentThreadId() != thread_;
        events.push_back(RepairResultText(result));
    }

    std::vector<std::wstring> events;
    bool offThread = false;

private:
    DWORD thread_;
};

TEST_F(BhoRepair, AdministratorRepairsOnTheWindowThread) {
    WindowTasks tasks;
    auto host = std::make_shared<RecordingHost>();
    RepairSetup setup = Setup(nullptr);
    setup.runAsAdmin = true;
    // With administrator rights, the repair runs synchronously, so all events are present when the
    // call returns, without pumping.
    RepairBrowserHelper(tasks, host, setup);
    EXPECT_EQ(host->events,
              (std::vector<std::wstring>{L"disable", L"enable", L"修复完成，请重新尝试快登！"}));
    EXPECT_TRUE(IsBhoRegistered(setup));

    auto failing = std::make_shared<RecordingHost>();
    // An unwritable registry makes WriteBhoKeys fail, so the last event is the in-process failure
    // text.
    setup.registry = registry_.unwritableBase();
    RepairBrowserHelper(tasks, failing, setup);
    EXPECT_EQ(failing->events.back(), L"修复失败，请重新修复或卸载安装最新版本！");
}

// The result comes as the reply of the window's task, from the window thread's message loop.
TEST_F(BhoRepair, WaitingRepairTouchesTheButtonOnlyFromTheWindowThread) {
    WindowTasks tasks;
    auto host = std::make_shared<RecordingHost>();
    RepairBrowserHelper(tasks, host, Setup(std::make_shared<PlainStarter>()));
    // Right after the call there is only "disable": the repair runs as a task, and its reply waits
    // for this thread's message loop.
    EXPECT_EQ(host->events, std::vector<std::wstring>{L"disable"});
    // The reply runs only while this thread pumps messages, bounded at 30 s.
    nqx::test::PumpMessagesUntil([&] { return host->events.size() >= 3; }, 30000);
    EXPECT_EQ(host->events,
              (std::vector<std::wstring>{L"disable", L"enable", L"修复完成，请重新尝试快登！"}));
    EXPECT_FALSE(host->offThread);

    auto refused = std::make_shared<RecordingHost>();
    // A refused elevation still yields its result through the reply, on this thread.
    RepairBrowserHelper(tasks, refused, Setup(std::make_shared<PlainStarter>(ERROR_CANCELLED)));
    nqx::test::PumpMessagesUntil([&] { return refused->events.size() >= 3; }, 30000);
    EXPECT_EQ(refused->events.back(), L"修复失败，请重新修复！");
    EXPECT_FALSE(refused->offThread);
}

}  // namespace
}  // namespace nqx::bho
