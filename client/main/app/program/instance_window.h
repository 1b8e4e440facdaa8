// Finding the main window of a running client: a top-level dialog with the client's title that
// belongs to a process running the same program file name as this one. Another program's window
// that happens to carry the same title is never raised or told to quit.
#pragma once

#include <windows.h>

#include <string>

// The file name (without folder) of the program a process runs; empty when it cannot be read.
std::wstring ProcessProgramName(DWORD processId);

// The first top-level window titled exactly `title`, of the dialog class "#32770", whose process
// runs a program with the same file name as this process (compared without case); null for none.
// Windows of this process itself are skipped.
HWND FindClientWindow(const wchar_t* title);
