// Which window a modal window is owned by, and where the activation goes back when it ends.
//
// A modal window owned by a window that another modal window covers (and so disables) is not the
// person's window: shown, it may stay in front, but its end activates that disabled window, which
// the system then raises over the dialog the person works in, and nothing on the screen takes a
// click any more. So a modal window is owned by the window the person works in: the last active
// popup of the given window's top-level window when none is given or the given one is disabled.
#pragma once

#include <windows.h>

namespace nqx::win {

// Shown, enabled and still there: a window that can take the person's input.
inline bool TakesInput(HWND window) {
    return window && ::IsWindow(window) && ::IsWindowVisible(window) && ::IsWindowEnabled(window);
}

// The owner of a modal window about to open: `given` (the caller's window, or null), else
// `fallback` (the program's main window, or null), taken to its top-level window; when none was
// given or that window is disabled, its last active popup that takes input instead. Another
// program's window is taken as given. Null when neither names a window.
inline HWND ModalOwner(HWND given, HWND fallback) {
    if (given && !::IsWindow(given)) given = nullptr;
    HWND start = given ? given : fallback;
    if (!start || !::IsWindow(start)) return nullptr;
    // A popup cannot be owned by a child window: the system would take its top-level window.
    const HWND top = ::GetAncestor(start, GA_ROOT);
    DWORD process = 0;
    ::GetWindowThreadProcessId(top, &process);
    if (process != ::GetCurrentProcessId()) return top;
    if (given && ::IsWindowEnabled(top)) return top;
    const HWND popup = ::GetLastActivePopup(top);
    return popup != top && TakesInput(popup) ? popup : top;
}

// As a modal window owned by `owner` ends (call it before `ending` goes, and again after): the
// owner gets the activation back and comes to the top, when the person was in this window family
// (the ending window, or a window of the same root owner, such as the disabled main window the
// system fell back on) or nowhere. Another program, or an unrelated window of this one, keeps it.
inline void GiveBackActivation(HWND owner, HWND ending) {
    if (!TakesInput(owner)) return;
    const HWND active = ::GetActiveWindow();
    if (active) {
        const bool family =
            active == ending || ::GetAncestor(active, GA_ROOTOWNER) == ::GetAncestor(owner, GA_ROOTOWNER);
        if (!family) return;
        if (active != owner) ::SetActiveWindow(owner);
    } else {
        if (::GetForegroundWindow()) return;  // another program's
        ::SetForegroundWindow(owner);
    }
    ::SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace nqx::win
