/*
 * Creates and destroys the hidden message-only windows that carry each helper object's timer,
 * registering a superclass of the system "Static" class when the first window is made.
 * CreateTimerWindow stores the owner in GWLP_USERDATA so that TimerWindowProc can hand WM_TIMER to
 * it. One mutex guards a shared count of live windows, and that count decides when the class is
 * registered and when it is unregistered.
 */
#include "timer_window.h"

#include <mutex>

#include "eye_on_ie.h"
#include "module.h"

namespace nqx::bho {

namespace {

constexpr wchar_t kClassName[] = L"NQX_BHO_EyeOnIE_Timer";

std::mutex classLock;
// Windows created and not yet destroyed. The class is registered only while this is above zero,
// and it is read or changed only under classLock.
int liveWindows = 0;
// The static class's own procedure, captured at registration. Every message that is not a WM_TIMER
// with an owner goes to it.
WNDPROC staticProc = nullptr;

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        // Zero user data falls through to the static procedure. This happens before
        // CreateTimerWindow stores the owner and after DestroyTimerWindow clears it.
        if (auto* owner = reinterpret_cast<CEyeOnIE*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
            owner->OnTimer();
            return 0;
        }
    }
    return ::CallWindowProcW(staticProc, window, message, wParam, lParam);
}

bool RegisterClassLocked() {
    // A live window means the class and staticProc are already in place.
    if (liveWindows > 0) return true;
    WNDCLASSEXW base{};
    base.cbSize = sizeof(base);
    if (!::GetClassInfoExW(nullptr, L"Static", &base)) return false;
    staticProc = base.lpfnWndProc;
    WNDCLASSEXW superclass = base;
    superclass.lpfnWndProc = &TimerWindowProc;
    superclass.hInstance = ThisModule();
    superclass.lpszClassName = kClassName;
    // A class already registered under this name counts as success; staticProc has been refreshed
    // either way.
    return ::RegisterClassExW(&superclass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND CreateTimerWindow(CEyeOnIE* owner) {
    std::lock_guard guard(classLock);
    if (!RegisterClassLocked()) return nullptr;
    HWND window = ::CreateWindowExW(0, kClassName, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    if (!window) {
        // With no other window alive the class is dropped again, so the next call registers it
        // afresh.
        if (liveWindows == 0) ::UnregisterClassW(kClassName, ThisModule());
        return nullptr;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    ++liveWindows;
    return window;
}

void DestroyTimerWindow(HWND window) {
    if (!window) return;
    std::lock_guard guard(classLock);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);
    if (--liveWindows == 0) ::UnregisterClassW(kClassName, ThisModule());
}

}  // namespace nqx::bho
