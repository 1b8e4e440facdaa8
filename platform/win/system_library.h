// A function of a system library bound on first use instead of imported: a library that the
// program needs only for an occasional call (and the libraries it brings along) is then not
// loaded, and not started, with the program.
#pragma once

#include <windows.h>

#include <string>

namespace nqx::win {

// The full path of `file` in the system folder, or empty when that folder cannot be named.
inline std::wstring SystemFolderFile(const std::wstring& file) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    return path + file;
}

// The function `name` of the system library `file` (e.g. L"urlmon.dll"), loaded from the system
// folder only (never from the program's folder or the current one); null when either is missing.
// The library stays loaded to the process end, as an import would: a library unloading must not
// free another in its own teardown. Callers keep the result (a function-local static).
inline FARPROC SystemLibraryProc(const wchar_t* file, const char* name) {
    HMODULE library = ::LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        // A system without that search flag: the same file by its full name.
        const std::wstring path = SystemFolderFile(file);
        if (!path.empty()) library = ::LoadLibraryW(path.c_str());
    }
    return library ? ::GetProcAddress(library, name) : nullptr;
}

template <class Function>
Function SystemFunction(const wchar_t* file, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemLibraryProc(file, name)));
}

}  // namespace nqx::win
