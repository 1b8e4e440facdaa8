// Another program's window in front that stops answering messages: shown and brought to the
// foreground, then its only thread sleeps without pumping until the test ends the process.
//   csp_foreign_window TITLE EVENT   (EVENT is set once the window is the foreground window)
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NqxForeignWindow";
    if (!::RegisterClassW(&wc)) return 1;
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW, 40, 40, 300, 200,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    // Pumped only until it is in front (activation arrives as messages), then never again.
    for (int i = 0; i < 2400 && ::GetForegroundWindow() != window; ++i) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        ::Sleep(25);
    }
    if (::GetForegroundWindow() != window) return 1;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ready) return 1;
    ::SetEvent(ready);
    ::Sleep(INFINITE);
    return 0;
}
