// Where a window's client area stands within it.
#pragma once

#include <windows.h>

namespace nqx::win {

// Whether the window has anything outside its client area (frame, caption, menu, scroll bars).
inline bool HasNonClientArea(HWND wnd) {
    RECT window{}, client{};
    if (!::GetWindowRect(wnd, &window) || !::GetClientRect(wnd, &client)) return true;
    ::MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return !::EqualRect(&window, &client);
}

}  // namespace nqx::win
