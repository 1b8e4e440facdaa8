// NQL_GM_7702.dll: loading it starts nothing; the library's state is made on first use.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
