#include "res_path.h"

#include <windows.h>

// Builds the path from the running program's file name, cut just after its last separator.
std::wstring ClientResPath(const std::wstring& relative) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        // A full buffer means the name may be cut short: a 300-character path fills all 260
        // places, so the buffer grows to 520 and is read again.
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    path.resize(slash + 1);
    return path + relative;
}
