#include "files/program_folder.h"

namespace nqx::files {

std::wstring ModuleFilePath(HMODULE module) {
    // Grown until the path fits: a cut path would name the wrong folder.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD n = ::GetModuleFileNameW(module, path.data(), size);
        if (n == 0) return {};
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return {};
}

std::wstring FolderOfPath(std::wstring_view path) {
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return {};
    return std::wstring(path.substr(0, slash + 1));
}

std::wstring ModuleFolder(HMODULE module) {
    return FolderOfPath(ModuleFilePath(module));
}

}  // namespace nqx::files
