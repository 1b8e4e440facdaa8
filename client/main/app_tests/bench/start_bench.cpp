// Cold start: how long NQLClient.exe takes from CreateProcess to its main window shown, against a
// bare Win32 program (this benchmark started with --bare) that shows one window, in the same run.
//   client_start_bench.exe [runs]     (default 5; prints each run and the medians)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
                (!lstrcmpW(title, L"Norqix") || !lstrcmpW(title, L"bare"))) {
                f.window = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Milliseconds until the program's window is visible; -1 on failure. The program is ended after.
double TimeToWindow(const std::wstring& program, const wchar_t* arguments) {
    std::wstring command = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER frequency, start, now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    double ms = -1;
    for (int i = 0; i < 60000; ++i) {
        if (HWND window = VisibleWindowOf(pi.dwProcessId)) {
            ::QueryPerformanceCounter(&now);
            ms = 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
            ::PostMessageW(window, WM_QUIT, 0, 0);
            break;
        }
        if (::WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (::WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--bare") return Bare();
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    std::vector<double> bare, client;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(TimeToWindow(Beside(L"client_start_bench.exe"), L" --bare"));
        client.push_back(TimeToWindow(Beside(L"NQLClient.exe"), L""));
        std::printf("run %d: bare window %.1f ms, NQLClient main window %.1f ms\n", i + 1, bare.back(),
                    client.back());
    }
    const double b = Median(bare), c = Median(client);
    std::printf("median: bare %.1f ms, client %.1f ms, ratio %.2f (target <= 1.20)\n", b, c,
                b > 0 ? c / b : 0.0);
    return 0;
}
