// What the client starts through the shell: a web address or folder for its default handler, and
// the system's programs it names by their bare file name ("iexplore.exe", "control.exe"). Those
// are taken from where Windows keeps them, never from the current folder, where a file dialog or a
// download may have left a file of the same name.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace nqx::shell {

// One start with the verb "open": what (a full path, a web address, a folder), its arguments and
// how its window shows.
struct ShellStart {
    std::wstring file;
    std::wstring parameters{};
    int show = SW_SHOWNORMAL;
};

// What performs a start: OpenWithShell, or a test's own that records it. True when started.
using ShellOpener = std::function<bool(HWND owner, const ShellStart& start)>;

// ShellExecuteEx "open" of start.file as given, no working folder.
bool OpenWithShell(HWND owner, const ShellStart& start);

// The full path of a system program named by its bare file name: its App Paths entry under
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths when that names an existing file by an
// absolute path, else the file of that name in the system folder. Empty for a name that holds a
// folder or drive, or a program found in neither place.
std::wstring FindSystemProgram(const std::wstring& name);

// Starts the system program start.file names (a bare file name) from where FindSystemProgram
// finds it, through open; false, and nothing started, when it is found nowhere.
bool StartSystemProgram(HWND owner, ShellStart start, const ShellOpener& open = OpenWithShell);

}  // namespace nqx::shell
