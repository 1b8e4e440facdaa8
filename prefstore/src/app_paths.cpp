#include <windows.h>

#include "app_paths.h"

namespace nqx::prefstore {

std::wstring ProcessModulePath() {
    // Grow the buffer until the path fits: a cut path would name the wrong folder.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), size);
        if (n == 0) return {};
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return {};
}

std::wstring FolderOf(std::wstring_view filePath) {
    size_t slash = filePath.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return {};
    return std::wstring(filePath.substr(0, slash + 1));
}

}  // namespace nqx::prefstore
