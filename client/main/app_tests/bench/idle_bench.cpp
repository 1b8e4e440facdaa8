// CPU use of the idle client: the main window with a token attached (a virtual token inside this
// program, watched as scripts/run watches nqx-vtoken), running its message loop, timers and
// worker threads for the period. Measured on this process, whose times Wine keeps.
//   client_idle_bench.exe [seconds]   (default 60)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "client_globals.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "testsupport/virtual_tokens.h"

namespace {

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(value(kernel) + value(user)) / 1e7;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 60;
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(nqx::vtoken::test::kFirstGen);
    if (argc < 3) _putenv_s("NQX_VIRTUAL_TOKEN", "inproc");  // a second argument: without the watch
    InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    CNQLClientDlg dlg(DeviceContext::Instance());
    if (!dlg.Create(IDD_LAYERED_DIALOG)) {
        std::printf("the main window could not be created\n");
        return 1;
    }
    // Start-up work (detection, the first timers and their jobs) is not idle time.
    nqx::test::PumpMessagesUntil([] { return false; }, 3000);
    // A plain message loop until a thread timer ends the period (no polling of our own).
    const double before = CpuSeconds();
    const UINT_PTR end = ::SetTimer(nullptr, 0, DWORD(seconds) * 1000, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == end) break;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::KillTimer(nullptr, end);
    const double used = CpuSeconds() - before;
    std::printf(
        "idle client (page %d, token %s) over %d s: %.3f s of CPU, %.3f %% of one core (target < 0.5 %%)\n",
        dlg.m_pages.CurrentPage(), g_hDevice != NQLCOMM_NO_DEVICE ? "open" : "none", seconds, used,
        100.0 * used / seconds);
    dlg.DestroyWindow();
    return 0;
}
