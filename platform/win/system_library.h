// A function of a system library bound on first use instead of imported: a library that the
// program needs only for an occasional call (and the libraries it brings along) is then not
// loaded, and not started, with the program.
#pragma once

#include <windows.h>

namespace nqx::win {

// The function `name` of the system library `file` (e.g. L"urlmon.dll"), loaded from the system
// folder only (never from the program's folder or the current one); null when either is missing.
// The library stays loaded to the process end, as an import would: a library unloading must not
// free another in its own teardown. Callers keep the result (a function-local static).
inline FARPROC SystemLibraryProc(const wchar_t* file, const char* name) {
    HMODULE library = ::LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        // A system without that search flag: the same file by its full name.
        wchar_t path[MAX_PATH] = {};
        const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
        if (length > 0 && length + 1 + static_cast<UINT>(lstrlenW(file)) < MAX_PATH) {
            lstrcatW(path, L"\\");
            lstrcatW(path, file);
            library = ::LoadLibraryW(path);
        }
    }
    return library ? ::GetProcAddress(library, name) : nullptr;
}

template <class Function>
Function SystemFunction(const wchar_t* file, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemLibraryProc(file, name)));
}

}  // namespace nqx::win
