// Runs crash_writer.exe (beside the test program) on one scenario, ended at a chosen disk step.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/utf8.h"
#include "win/handles.h"

namespace nqx::client::crash {

// The exit code of a child that reached the disk step it was to end at.
inline constexpr DWORD kEndedAtStep = 86;

struct ChildResult {
    DWORD exitCode = 0;
    std::string output;
};

// Runs the write of a scenario in crash_writer.exe (beside this program), ended before step
// stopAt (0: runs to the end).
inline ChildResult RunWriter(const std::string& scenario, const std::filesystem::path& folder, long stopAt) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring exe = (std::filesystem::path(self).parent_path() / L"crash_writer.exe").wstring();
    std::wstring command = L"\"" + exe + L"\" " + nqx::text::Utf8ToWide(scenario) + L" \"" +
                           folder.wstring() + L"\" " + std::to_wstring(stopAt);
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    nqx::win::UniqueHandle reader(readEnd), writer(writeEnd);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writer.get();
    si.hStdError = writer.get();
    PROCESS_INFORMATION pi{};
    ChildResult result{DWORD(-1), {}};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi)) {
        ADD_FAILURE() << "crash_writer.exe does not start";
        return result;
    }
    nqx::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    writer.reset();
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.output.append(buffer, got);
    ::WaitForSingleObject(process.get(), 60000);
    ::GetExitCodeProcess(process.get(), &result.exitCode);
    return result;
}

}  // namespace nqx::client::crash
