// The mouse as a person uses it: a real click through the system's input queue, so that low-level
// hooks, disabled windows and modal loops see it as they see a person's.
#pragma once

#include <windows.h>

namespace nqx::test {

// A left click at a point of the screen.
inline void ClickAtScreen(POINT at) {
    ::SetCursorPos(at.x, at.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, input, sizeof(INPUT));
}

}  // namespace nqx::test
