// The client's own message loop, for tests that hand it keys: each queued message is first offered
// to the pre-translation of its window and the window's parents (a page's keys, a dialog's Tab), then
// translated and dispatched, as a person's key is when the program runs.
#pragma once

#include <windows.h>

#include <mfc/wnd.h>

namespace nqx::test {

// Handles what is queued now.
inline void PumpAsTheProgram() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (CWnd::WalkPreTranslateTree(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Runs the loop for `ms` milliseconds, so that timers and posted work due meanwhile run too.
inline void PumpAsTheProgramFor(DWORD ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        PumpAsTheProgram();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace nqx::test
