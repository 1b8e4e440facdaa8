/*
 * Reads the program file name of a process by its id and walks the top-level windows looking for
 * another process's dialog that has a given title and the same program name. Visit checks each
 * window against the Search record and stops the walk at the first match, which it leaves in
 * found.
 */
#include "instance_window.h"

#include "win/handles.h"

std::wstring ProcessProgramName(DWORD processId) {
    nqx::win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
    // size now holds the number of characters written, without the terminator; a path such as
    // C:\a\b.exe yields b.exe.
    std::wstring full(path, size);
    const size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

namespace {

struct Search {
    const wchar_t* title;
    std::wstring program;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<Search*>(param);
    wchar_t text[64] = {}, cls[16] = {};
    if (::GetWindowTextW(window, text, 64) <= 0 || lstrcmpW(text, search.title) != 0) return TRUE;
    if (!::GetClassNameW(window, cls, 16) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    // Windows of this process are skipped, so a second instance never finds itself.
    if (pid == ::GetCurrentProcessId()) return TRUE;
    const std::wstring program = ProcessProgramName(pid);
    if (program.empty() || lstrcmpiW(program.c_str(), search.program.c_str()) != 0) return TRUE;
    search.found = window;
    // Returning FALSE stops EnumWindows at this first match.
    return FALSE;
}

}  // namespace

HWND FindClientWindow(const wchar_t* title) {
    Search search{title, ProcessProgramName(::GetCurrentProcessId())};
    if (search.program.empty()) return nullptr;
    ::EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
