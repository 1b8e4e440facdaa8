// The client starting itself again, once it has ended as it ends on 退出: an import staged in the
// settings window then takes effect before the person can do anything else. The new process gets
// the same command line and waits for the old one to end, since the client allows one instance.
#pragma once

#include <windows.h>

// What the old process hands the new one in its environment: its process id.
inline constexpr wchar_t kRestartAfterVariable[] = L"NQX_RESTART_AFTER";

// How long the new process waits for the old one to end before it starts anyway (then, with the
// old one still running, as a second instance that brings the old one's window forward).
inline constexpr DWORD kRestartWaitMs = 60000;

// The old process's exit code when it started its successor, so that a script running the client
// knows to follow the new process.
inline constexpr int kRestartedExitCode = 75;

// Starts this program again with this process's command line, current folder and environment, the
// new process told to wait for this one; false when it could not be started.
bool StartClientAgain();

// In a process started by StartClientAgain: waits (bounded) until the old process has ended, then
// forgets it, so that a later restart of this one passes its own id. Does nothing otherwise.
void WaitForReplacedClient();
