// Finding the top-level windows a test or a benchmark waits for: anywhere, or of the calling
// thread, by their process, title or class.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace nqx::test {

// The first top-level window, in the system's order, that match accepts; null when none does.
HWND FindTopWindow(const std::function<bool(HWND)>& match);
// The first top-level window of the calling thread that match accepts; null when none does.
HWND FindThreadWindow(const std::function<bool(HWND)>& match);
// Whether the window belongs to that process.
bool IsWindowOfProcess(HWND window, DWORD pid);
// A window's title (its first 255 characters).
std::wstring WindowTitle(HWND window);

}  // namespace nqx::test
