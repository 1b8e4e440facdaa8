/*
 * Both finders pass a Search through LPARAM to the same Visit callback. Visit stops the
 * enumeration at the first window the predicate accepts and records it in found. Search holds only
 * a reference to the caller's predicate, which lives for the whole call.
 */
#include "top_windows.h"

namespace nqx::test {

namespace {

struct Search {
    const std::function<bool(HWND)>& match;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto& s = *reinterpret_cast<Search*>(param);
    if (!s.match(window)) return TRUE;
    s.found = window;
    // FALSE ends the enumeration early. The enumeration's own return value is not used; found
    // carries the result.
    return FALSE;
}

}  // namespace

HWND FindTopWindow(const std::function<bool(HWND)>& match) {
    Search search{match};
    ::EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindThreadWindow(const std::function<bool(HWND)>& match) {
    Search search{match};
    ::EnumThreadWindows(::GetCurrentThreadId(), &Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsWindowOfProcess(HWND window, DWORD pid) {
    // owner stays 0 when the window's process cannot be read.
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == pid;
}

std::wstring WindowTitle(HWND window) {
    // At most 255 characters plus the terminator are written; the zero fill makes a failed read an
    // empty title.
    wchar_t title[256] = {};
    ::GetWindowTextW(window, title, 256);
    return title;
}

}  // namespace nqx::test
