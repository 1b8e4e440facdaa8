// Entry point of NQLWidgets.dll: keeps its module handle, nothing else at load or unload.
#include <windows.h>

HMODULE g_hWidgetsModule = NULL;

BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD, LPVOID) {
    if (!g_hWidgetsModule) g_hWidgetsModule = hinstDLL;
    return TRUE;
}
