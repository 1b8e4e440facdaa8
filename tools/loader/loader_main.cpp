// NQLLoader.exe: runs the installed client version named in "NQLLoader.ini".
#include <windows.h>

#include "loader.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    nqx::loader::SystemLoaderEnvironment environment;
    return nqx::loader::RunLoader(environment);
}
