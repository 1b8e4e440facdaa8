// NQLMonitor.exe: starts the client when a token is plugged in; "/q" ends the running instance.
#include <windows.h>

#include "monitor.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    nqx::monitor::SystemEnvironment environment;
    return nqx::monitor::RunMonitor(instance, commandLine, environment);
}
