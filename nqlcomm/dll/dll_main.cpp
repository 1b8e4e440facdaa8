// NQLComm.dll: every export lives in nqlcomm_exports; the DLL needs no start-up work of its own.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
