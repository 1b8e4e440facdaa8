// Runs the calling thread's message loop in tests that wait for posted work or timers.
#pragma once

#include <windows.h>

#include <algorithm>

namespace nqx::test {

inline void DispatchPendingMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Pumps messages until `done()` holds or `timeout_ms` have passed; returns done().
template <typename Done>
bool PumpMessagesUntil(Done done, DWORD timeout_ms = 5000) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        DispatchPendingMessages();
        if (done()) return true;
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeout_ms) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeout_ms - elapsed, 20),
                                    QS_ALLINPUT);
    }
}

inline void PumpMessagesFor(DWORD milliseconds) {
    PumpMessagesUntil([] { return false; }, milliseconds);
}

}  // namespace nqx::test
