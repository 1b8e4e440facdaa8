#include "top_windows.h"

namespace nqx::test {

HWND FindTopWindow(const std::function<bool(HWND)>& match) {
    struct Search {
        const std::function<bool(HWND)>& match;
        HWND found = nullptr;
    } search{match};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            if (!s.match(window)) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsWindowOfProcess(HWND window, DWORD pid) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner == pid;
}

std::wstring WindowTitle(HWND window) {
    wchar_t title[256] = {};
    ::GetWindowTextW(window, title, 256);
    return title;
}

}  // namespace nqx::test
