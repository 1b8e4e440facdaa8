// Keys as the keyboard hands them to a program: down and up posted to the window that has the
// focus, so that whichever message loop runs then (a dialog's modal loop, a popup's, the program's
// own) sees them as it sees a person's key: its pre-translation and dialog keys first, then
// TranslateMessage's characters.
#pragma once

#include <windows.h>

#include <vector>

namespace nqx::test {

// The window a key goes to now: the focus of the calling thread, else its active window.
inline HWND KeyTarget() {
    HWND focus = ::GetFocus();
    return focus ? focus : ::GetActiveWindow();
}

inline void PostKey(UINT vk, HWND target = KeyTarget()) {
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(target, WM_KEYDOWN, vk, scan | 1);
    ::PostMessageW(target, WM_KEYUP, vk, scan | 1 | 0xC0000000);
}

// Alt+F4 as the keyboard sends it: a system key with Alt held.
inline void PostAltF4(HWND target = KeyTarget()) {
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(VK_F4, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(target, WM_SYSKEYDOWN, VK_F4, scan | 1 | (KF_ALTDOWN << 16));
    ::PostMessageW(target, WM_SYSKEYUP, VK_F4, scan | 1 | (KF_ALTDOWN << 16) | 0xC0000000);
}

// A key as the keyboard sends it to target; 0 stands for Alt+F4.
inline void PostKeyOrAltF4(UINT key, HWND target = KeyTarget()) {
    if (key)
        PostKey(key, target);
    else
        PostAltF4(target);
}

// Where the focus goes with each Tab from the window that has it now, up to count presses; each
// press is handled (pump) before the focus is read.
template <typename Pump>
std::vector<HWND> TabWalk(int count, Pump pump) {
    std::vector<HWND> visited;
    for (int i = 0; i < count; ++i) {
        PostKey(VK_TAB);
        pump();
        visited.push_back(::GetFocus());
    }
    return visited;
}

}  // namespace nqx::test
