// CPU use of a running countdown, measured with GetProcessTimes while the starting thread waits in
// its message loop, as a user-interface thread does; a loop that polls the tick count, as a
// countdown without a wait would, is measured beside it for comparison.
#include <windows.h>

#include <cstdio>

#include "threading/timer.h"

namespace {

// FILETIME counts 100 ns units. The two halves are joined into 64 bits, kernel and user time are
// summed, and /10000 gives milliseconds: 25,000,000 units is 2500 ms.
ULONGLONG CpuMilliseconds(FILETIME kernel, FILETIME user) {
    auto to_100ns = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (to_100ns(kernel) + to_100ns(user)) / 10000;
}

ULONGLONG ProcessCpuMilliseconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return CpuMilliseconds(kernel, user);
}

ULONGLONG ThreadCpuMilliseconds() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    return CpuMilliseconds(kernel, user);
}

// Raised by the tick callback, so the report shows how many ticks came during the countdown.
int g_ticks = 0;

void __stdcall CountTick(void*) {
    ++g_ticks;
}

// Posting WM_QUIT makes GetMessageW return 0, which ends the message loop in main once the
// countdown times out.
void __stdcall EndLoop(void*) {
    ::PostQuitMessage(0);
}

}  // namespace

int main() {
    constexpr DWORD kCountdown = 10000;
    Timer timer(kCountdown);
    timer.SetTickCallback(&CountTick, nullptr);
    timer.SetTimeoutCallback(&EndLoop, nullptr);

    const ULONGLONG cpu_before = ProcessCpuMilliseconds();
    const ULONGLONG ui_before = ThreadCpuMilliseconds();
    // DWORD subtraction of GetTickCount values stays correct across a wraparound.
    const DWORD wall_before = ::GetTickCount();
    timer.Start();
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    const DWORD wall = ::GetTickCount() - wall_before;
    const ULONGLONG cpu = ProcessCpuMilliseconds() - cpu_before;
    const ULONGLONG ui = ThreadCpuMilliseconds() - ui_before;
    // Share of one core is 100 × cpu / wall: 50 ms of CPU over 10000 ms prints 0.50 %. The
    // remainder is clamped so that the unsigned difference cannot wrap.
    std::printf(
        "countdown: %lu ms, %d ticks, process CPU %llu ms = %.2f %% of one core "
        "(starting thread running the callbacks: %llu ms; timer thread and the rest: %llu ms)\n",
        static_cast<unsigned long>(wall), g_ticks, cpu, 100.0 * double(cpu) / double(wall), ui,
        cpu > ui ? cpu - ui : 0);

    constexpr DWORD kPoll = 2000;
    const ULONGLONG poll_before = ThreadCpuMilliseconds();
    const DWORD start = ::GetTickCount();
    DWORD last = start;
    int polled_ticks = 0;
    // Spins without ever waiting and counts a tick each time more than kTickInterval has passed,
    // so its thread CPU stays close to the 2000 ms of wall time.
    while (::GetTickCount() - start < kPoll) {
        if (::GetTickCount() - last > Timer::kTickInterval) {
            ++polled_ticks;
            last = ::GetTickCount();
        }
    }
    const ULONGLONG poll_cpu = ThreadCpuMilliseconds() - poll_before;
    std::printf("polling loop for comparison: %lu ms, %d ticks, thread CPU %llu ms = %.2f %% of one core\n",
                static_cast<unsigned long>(kPoll), polled_ticks, poll_cpu,
                100.0 * double(poll_cpu) / double(kPoll));
    std::fflush(stdout);
    return 0;
}
