// Message-only windows owned by an object: the object is the window's creation parameter, its
// WndProc gets every message, and the owner's handle field is cleared when the window goes, so a
// window destroyed elsewhere is not destroyed twice.
#pragma once

#include <windows.h>

#include <atomic>

namespace nqx::win {

// Registers a window class for message-only windows once per process; later calls do nothing.
// Two threads racing here both try; the second registration fails harmlessly.
inline void RegisterMessageWindowClass(std::atomic<bool>* registered, LPCWSTR className, WNDPROC proc) {
    if (registered->load()) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = proc;
    windowClass.lpszClassName = className;
    ::RegisterClassW(&windowClass);
    registered->store(true);
}

// A message-only window of a registered class with `owner` as its creation parameter; null when
// the class is not registered.
inline HWND CreateMessageWindow(LPCWSTR className, void* owner) {
    return ::CreateWindowExW(0, className, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, owner);
}

// The window procedure body for an Owner with a member `Handle` (std::atomic<HWND>) and a member
// (possibly virtual) `Proc`. Messages before WM_NCCREATE, or after the owner was unlinked, go to
// DefWindowProc.
template <class Owner, LRESULT (Owner::*Proc)(HWND, UINT, WPARAM, LPARAM), std::atomic<HWND> Owner::*Handle>
LRESULT RouteToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (!self) return 0;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return (self->*Proc)(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = (self->*Proc)(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HWND expected = window;
        (self->*Handle).compare_exchange_strong(expected, nullptr);
    }
    return result;
}

// Runs the callback that an invoke message carries (wParam the function, lParam its argument);
// any other message goes to DefWindowProc.
using InvokeCallback = void(__cdecl*)(void* argument);
inline LRESULT RunInvokeMessage(UINT invokeMessage, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != invokeMessage) return ::DefWindowProcW(window, message, wParam, lParam);
    if (const auto callback = reinterpret_cast<InvokeCallback>(wParam))
        callback(reinterpret_cast<void*>(lParam));
    return 0;
}

}  // namespace nqx::win
