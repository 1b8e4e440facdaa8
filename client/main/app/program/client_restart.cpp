#include "client_restart.h"

#include <cwchar>
#include <string>

#include "files/program_folder.h"
#include "instance_window.h"
#include "win/handles.h"

namespace {
bool g_restartAsked = false;
}  // namespace

void AskRestart() {
    g_restartAsked = true;
}

bool RestartAsked() {
    return g_restartAsked;
}

bool StartClientAgain() {
    const std::wstring program = nqx::files::ModuleFilePath();
    if (program.empty()) return false;
    std::wstring commandLine = ::GetCommandLineW();
    // This process ends right after; the new one is the only one that reads the variable.
    if (!::SetEnvironmentVariableW(kRestartAfterVariable, std::to_wstring(::GetCurrentProcessId()).c_str()))
        return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &started);
    ::SetEnvironmentVariableW(kRestartAfterVariable, nullptr);
    if (!created) return false;
    nqx::win::UniqueHandle process(started.hProcess), thread(started.hThread);
    return true;
}

bool WaitForReplacedClient(DWORD waitMs) {
    wchar_t value[16] = {};
    const DWORD length =
        ::GetEnvironmentVariableW(kRestartAfterVariable, value, static_cast<DWORD>(std::size(value)));
    if (length == 0) return false;
    ::SetEnvironmentVariableW(kRestartAfterVariable, nullptr);
    if (length >= std::size(value)) return false;
    wchar_t* end = nullptr;
    const unsigned long id = std::wcstoul(value, &end, 10);
    if (end == value || *end != L'\0' || id == 0 || id == ::GetCurrentProcessId()) return false;
    nqx::win::UniqueHandle old(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!old) return false;  // already gone
    // Only a process running this same program is waited for: an id the system has given to
    // another program since is not.
    const std::wstring program = ProcessProgramName(::GetCurrentProcessId());
    if (program.empty() || ::lstrcmpiW(ProcessProgramName(id).c_str(), program.c_str()) != 0) return false;
    return ::WaitForSingleObject(old.get(), waitMs) == WAIT_TIMEOUT;
}
