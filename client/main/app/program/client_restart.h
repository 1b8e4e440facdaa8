// The client starting itself again, once it has ended as it ends on 退出: an import staged in the
// settings window then takes effect before the person can do anything else. The new process gets
// the same command line and waits for the old one to end before it takes the one-instance mutex;
// the old one holds the mutex until it ends, so a start in between runs as a second instance and
// never applies the import while the old process may still hold a file of the data folder.
#pragma once

#include <windows.h>

// The one record of the restart asked: the settings window asks it once an import is staged, the
// main window then ends as on 退出 and the application starts its successor at its exit.
void AskRestart();
bool RestartAsked();

// What the old process hands the new one in its environment: its process id.
inline constexpr wchar_t kRestartAfterVariable[] = L"NQX_RESTART_AFTER";

// How long the new process waits for the old one to end before it starts anyway (then, with the
// old one still holding the mutex, as a second instance: it says so and ends, and the import stays
// staged for the next start).
inline constexpr DWORD kRestartWaitMs = 60000;

// The old process's exit code when it started its successor, so that a script running the client
// knows to follow the new process.
inline constexpr int kRestartedExitCode = 75;

// Starts this program again with this process's command line, current folder and environment, the
// new process told to wait for this one; false when it could not be started.
bool StartClientAgain();

// In a process started by StartClientAgain: waits (bounded) until the old process has ended, then
// forgets it, so that a later restart of this one passes its own id. Does nothing otherwise. True
// when the old process still runs after the wait.
bool WaitForReplacedClient(DWORD waitMs = kRestartWaitMs);

// What the successor says when the old process outlived its wait: no client runs after the restart.
inline constexpr wchar_t kRestartGaveUpText[] =
    L"Norqix未能重新启动：之前的Norqix在60秒内没有退出。\r\n"
    L"导入的数据尚未生效，将在下次启动Norqix时生效；请等待之前的Norqix退出后重新启动Norqix。";
