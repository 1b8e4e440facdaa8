// A person's input through the system's input queue (SendInput): what low-level hooks, the
// hit-testing of the window under the pointer and the keyboard focus of the foreground window see.
// Nothing is dispatched here; the loop that runs next takes it.
#pragma once

#include <windows.h>

namespace nqx::test {

// A press and release of the key, to the window that has the keyboard focus.
inline void SendKeyPress(WORD vk) {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = vk;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, input, sizeof(INPUT));
}

// A real left click at a screen point, to whichever window is there.
inline void ClickAtScreen(POINT at) {
    ::SetCursorPos(at.x, at.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, input, sizeof(INPUT));
}

}  // namespace nqx::test
