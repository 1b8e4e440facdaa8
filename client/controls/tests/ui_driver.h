// Helpers that drive real windows from inside modal loops.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "top_windows.h"

namespace test_ui {

// Runs the action once, from the message loop that is running about delayMs from now (the modal
// loop of the dialog the test is about to show).
inline std::function<void()>& PendingAction() {
    static std::function<void()> action;
    return action;
}
inline void CALLBACK RunPending(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto action = std::move(PendingAction());
    PendingAction() = nullptr;
    if (action) action();
}
inline void RunSoon(std::function<void()> action, UINT delayMs = 30) {
    PendingAction() = std::move(action);
    ::SetTimer(nullptr, 0, delayMs, &RunPending);
}

// The visible top-level dialog of this thread with the window text, or null.
inline HWND FindDialog(const wchar_t* text) {
    return nqx::test::FindThreadWindow(
        [text](HWND wnd) { return ::IsWindowVisible(wnd) && nqx::test::WindowTitle(wnd) == text; });
}

inline std::wstring TextOf(HWND wnd) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(wnd, buffer, 512);
    return buffer;
}

// Client rectangle of a child in its parent's client coordinates.
inline RECT RectInParent(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace test_ui
