// Cold start: how long NQLClient.exe takes from CreateProcess to its main window shown, against two
// floors in the same run: a bare Win32 program (this benchmark started with --bare) that shows one
// window, and the fair floor (client_start_floor.exe), which imports the same system DLLs as the
// client and shows one layered window of the client's size. Under Wine most of the gap to the
// bare window is Wine starting those DLLs, which the client cannot avoid. A second figure times
// each program until it takes a message again after showing, its first paint included (the floor
// has drawn before it shows; the client draws after). Besides the ratios of the medians it prints
// the median of each run's ratio, the client against the floor started just before it, which the
// machine's other work moves less from one batch of runs to the next.
//   client_start_bench.exe [runs]     (default 5; prints each run and the medians)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring Beside(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

int Bare() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"nqx_bare_window";
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                                    600, nullptr, nullptr, wc.hInstance, nullptr);
    ::UpdateWindow(window);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}

struct Found {
    DWORD pid;
    HWND window = nullptr;
};

HWND VisibleWindowOf(DWORD pid) {
    Found found{pid};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto& f = *reinterpret_cast<Found*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            wchar_t title[16] = {};
            ::GetWindowTextW(w, title, 16);
            if (owner == f.pid && ::IsWindowVisible(w) &&
                (!lstrcmpW(title, L"Norqix") || !lstrcmpW(title, L"bare") || !lstrcmpW(title, L"floor"))) {
                f.window = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// The system DLLs (those in the system folder) loaded in a process, lower case.
std::set<std::wstring> SystemModulesOf(HANDLE process) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    std::wstring prefix = system;
    CharLowerW(prefix.data());
    HMODULE modules[512];
    DWORD bytes = 0;
    std::set<std::wstring> names;
    if (!::EnumProcessModulesEx(process, modules, sizeof modules, &bytes, LIST_MODULES_ALL)) return names;
    for (DWORD i = 0; i < std::min<DWORD>(bytes / sizeof(HMODULE), 512); ++i) {
        wchar_t path[MAX_PATH] = {};
        if (!::GetModuleFileNameExW(process, modules[i], path, MAX_PATH)) continue;
        std::wstring name = path;
        CharLowerW(name.data());
        if (name.rfind(prefix, 0) == 0) names.insert(name.substr(name.find_last_of(L'\\') + 1));
    }
    return names;
}

struct Shown {
    double ms = -1;
    // How a start that showed no window ended: its exit code, or kStillRunning when it was ended
    // after the wait.
    static constexpr DWORD kStillRunning = STILL_ACTIVE;
    DWORD exitCode = 0;
    // Until the window's thread, once the window showed, takes a message again: what the first
    // paint of a window that draws after showing costs is in this one.
    double readyMs = -1;
    RECT rect{};
    std::set<std::wstring> modules;
};

// Milliseconds until the program's window is visible (-1 on failure), its rectangle and system
// DLLs. The program is ended after.
Shown TimeToWindow(const std::wstring& program, const std::wstring& arguments) {
    std::wstring command = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER frequency, start, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    Shown shown;
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return shown;
    for (int i = 0; i < 60000; ++i) {
        if (HWND window = VisibleWindowOf(pi.dwProcessId)) {
            ::QueryPerformanceCounter(&now);
            shown.ms = 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
            DWORD_PTR ignored = 0;
            if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored)) {
                ::QueryPerformanceCounter(&now);
                shown.readyMs = 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
            }
            ::GetWindowRect(window, &shown.rect);
            shown.modules = SystemModulesOf(pi.hProcess);
            ::PostMessageW(window, WM_QUIT, 0, 0);
            break;
        }
        if (::WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (::WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) {
        shown.exitCode = Shown::kStillRunning;
        ::TerminateProcess(pi.hProcess, 1);
    } else {
        ::GetExitCodeProcess(pi.hProcess, &shown.exitCode);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return shown;
}

void PrintMissing(const char* what, const std::set<std::wstring>& have, const std::set<std::wstring>& lack) {
    std::wstring missing;
    for (const std::wstring& name : have) {
        if (!lack.count(name)) missing += L" " + name;
    }
    std::printf("%s:%ls\n", what, missing.empty() ? L" none" : missing.c_str());
}

// The median of the runs that showed a window; a failed run (-1) is reported, never counted.
double Median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A start that showed no window: said with how it ended, so that a fault at start is not taken
// for a fast one.
void ReportFailed(const char* program, int run, const Shown& s) {
    if (s.ms >= 0) return;
    if (s.exitCode == Shown::kStillRunning)
        std::printf("run %d: %s showed no window and was ended after the wait\n", run, program);
    else
        std::printf("run %d: %s showed no window and exited with 0x%08lx\n", run, program,
                    static_cast<unsigned long>(s.exitCode));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--bare") return Bare();
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    // One start of each, not timed: the client's window size for the floor, and the files every
    // program reads come from the cache for all three alike.
    const Shown probe = TimeToWindow(Beside(L"NQLClient.exe"), L"");
    if (probe.ms < 0) {
        std::printf("NQLClient.exe showed no window\n");
        return 1;
    }
    const int width = probe.rect.right - probe.rect.left, height = probe.rect.bottom - probe.rect.top;
    const std::wstring floorArguments = L" " + std::to_wstring(width) + L" " + std::to_wstring(height);
    const Shown floorProbe = TimeToWindow(Beside(L"client_start_floor.exe"), floorArguments);
    TimeToWindow(Beside(L"client_start_bench.exe"), L" --bare");
    std::printf("client window %dx%d\n", width, height);
    PrintMissing("system DLLs of the client the floor lacks", probe.modules, floorProbe.modules);
    PrintMissing("system DLLs of the floor the client lacks", floorProbe.modules, probe.modules);

    std::vector<double> bare, floor, client, floorReady, clientReady, shownRatio, readyRatio;
    for (int i = 0; i < runs; ++i) {
        const Shown b = TimeToWindow(Beside(L"client_start_bench.exe"), L" --bare");
        bare.push_back(b.ms);
        const Shown f = TimeToWindow(Beside(L"client_start_floor.exe"), floorArguments);
        const Shown c = TimeToWindow(Beside(L"NQLClient.exe"), L"");
        ReportFailed("the bare window", i + 1, b);
        ReportFailed("the fair floor", i + 1, f);
        ReportFailed("NQLClient.exe", i + 1, c);
        floor.push_back(f.ms);
        client.push_back(c.ms);
        floorReady.push_back(f.readyMs);
        clientReady.push_back(c.readyMs);
        // Each run's client against the floor started just before it: what moves both from one run
        // to the next (the machine's other work) cancels out.
        if (f.ms > 0 && c.ms > 0) shownRatio.push_back(c.ms / f.ms);
        if (f.readyMs > 0 && c.readyMs > 0) readyRatio.push_back(c.readyMs / f.readyMs);
        std::printf(
            "run %d: bare window %.1f ms, fair floor %.1f ms, NQLClient main window %.1f ms; painted and "
            "taking input: floor %.1f ms, client %.1f ms\n",
            i + 1, bare.back(), f.ms, c.ms, f.readyMs, c.readyMs);
    }
    const double b = Median(bare), f = Median(floor), c = Median(client);
    const double fr = Median(floorReady), cr = Median(clientReady);
    std::printf("median: bare %.1f ms, fair floor %.1f ms, client %.1f ms\n", b, f, c);
    std::printf("client / bare window %.2f; client / fair floor %.2f (target <= 1.30)\n", b > 0 ? c / b : 0.0,
                f > 0 ? c / f : 0.0);
    std::printf("painted and taking input: fair floor %.1f ms, client %.1f ms, client / fair floor %.2f\n",
                fr, cr, fr > 0 ? cr / fr : 0.0);
    std::printf("median of each run's client / fair floor: visible %.2f, painted and taking input %.2f\n",
                Median(shownRatio), Median(readyRatio));
    return 0;
}
