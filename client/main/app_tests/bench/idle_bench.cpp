// CPU use of the idle client: starts NQLClient.exe (with the environment given, e.g.
// NQX_VIRTUAL_TOKEN naming a token), waits for its main window, then measures the process's
// kernel and user time over the period.
//   client_idle_bench.exe [seconds]   (default 60)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

ULONGLONG CpuTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto value = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);  // 100 ns units
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 60;
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    std::wstring command = L"\"" + path.substr(0, path.find_last_of(L'\\') + 1) + L"NQLClient.exe\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("cannot start NQLClient.exe\n");
        return 1;
    }
    HWND window = nullptr;
    for (int i = 0; i < 600 && !window; ++i) {
        ::Sleep(50);
        window = ::FindWindowW(L"#32770", L"Norqix");
    }
    ::Sleep(3000);  // start-up work (first timers, detection) is not idle time
    const ULONGLONG before = CpuTime(pi.hProcess);
    ::Sleep(DWORD(seconds) * 1000);
    const ULONGLONG after = CpuTime(pi.hProcess);
    const double cpuSeconds = double(after - before) / 1e7;
    std::printf("idle client over %d s: %.3f s of CPU, %.3f %% of one core (target < 0.5 %%)%s\n", seconds,
                cpuSeconds, 100.0 * cpuSeconds / seconds, window ? "" : " (main window not seen)");
    if (window) ::PostMessageW(window, WM_QUIT, 0, 0);
    if (::WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return 0;
}
