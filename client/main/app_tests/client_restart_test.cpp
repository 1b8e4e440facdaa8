// The successor's wait for the process it replaces: it tells the start whether the old process
// outlived it, so that a restart that gives up says so rather than end with no client and no word.
#include "client_restart.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "win/handles.h"

namespace {

using nqx::win::UniqueHandle;

// A process of this same program that never ends by itself: started suspended.
bool StartHeldCopy(UniqueHandle* process, DWORD* id) {
    wchar_t self[MAX_PATH] = {};
    if (!::GetModuleFileNameW(nullptr, self, MAX_PATH)) return false;
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &started))
        return false;
    UniqueHandle thread(started.hThread);
    process->reset(started.hProcess);
    *id = started.dwProcessId;
    return true;
}

TEST(ClientRestart, TheSuccessorTellsWhetherTheOldProcessOutlivedItsWait) {
    UniqueHandle old;
    DWORD oldId = 0;
    ASSERT_TRUE(StartHeldCopy(&old, &oldId));
    const std::wstring id = std::to_wstring(oldId);
    const struct {
        const char* name;
        const wchar_t* variable;  // null: none
        bool endOldFirst;
        bool outlived;
    } cases[] = {
        {"the old process still runs", id.c_str(), false, true},
        {"no restart", nullptr, false, false},
        {"an id that is no number", L"12x", false, false},
        {"the old process has ended", id.c_str(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.endOldFirst) {
            ::TerminateProcess(old.get(), 0);
            ASSERT_EQ(::WaitForSingleObject(old.get(), 10000), WAIT_OBJECT_0);
        }
        ASSERT_TRUE(::SetEnvironmentVariableW(kRestartAfterVariable, c.variable) || !c.variable);
        const DWORD started = ::GetTickCount();
        EXPECT_EQ(WaitForReplacedClient(300), c.outlived);
        if (c.outlived) {
            EXPECT_GE(::GetTickCount() - started, 250u) << "it did not wait";
        }
        EXPECT_EQ(::GetEnvironmentVariableW(kRestartAfterVariable, nullptr, 0), 0u) << "the variable stays";
    }
    ::TerminateProcess(old.get(), 0);
}

}  // namespace
