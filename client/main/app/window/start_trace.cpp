/*
 * Appends timing marks to the file that NQX_START_TRACE names. Each mark records the wall time
 * since the process was created and the calling thread's CPU time. The file is opened and closed
 * for every mark, so each line is written before the next step runs.
 */
#include "start_trace.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The trace file's name, read once; empty when no trace is wanted.
const std::wstring& TraceFile() {
    static const std::wstring file = [] {
        wchar_t name[MAX_PATH] = {};
        const DWORD n = ::GetEnvironmentVariableW(L"NQX_START_TRACE", name, MAX_PATH);
        // A name longer than MAX_PATH makes the call return the size it needs (n >= MAX_PATH), so
        // tracing is turned off instead of the path being cut.
        return n > 0 && n < MAX_PATH ? std::wstring(name, n) : std::wstring();
    }();
    return file;
}

double MsSinceProcessCreated() {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100-ns ticks, so 10000 ticks make a millisecond: 25,000,000 ticks give
    // 2500.0 ms.
    return static_cast<double>(ticks(now) - ticks(created)) / 10000.0;
}

// CPU time of the calling thread (user and kernel), ms: what the step cost beside waiting.
double ThreadCpuMs() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

}  // namespace

void StartMark(const char* what) {
    if (TraceFile().empty()) return;
    const double ms = MsSinceProcessCreated();
    if (FILE* out = _wfopen(TraceFile().c_str(), L"a")) {
        std::fprintf(out, "%8.1f %8.1f %s\n", ms, ThreadCpuMs(), what);
        std::fclose(out);
    }
}
