// NQL_GM_7702.dll: loading it starts nothing; the library's state is made on first use.
//
// The statically linked libcrypto would register its clean-up with the process's exit handlers,
// which then call into this DLL after an application has unloaded it. So the library starts it
// without that handler (on the first call of an export) and cleans it up
// here when the DLL is unloaded while the process goes on.
#include <windows.h>

#include <openssl/crypto.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) OPENSSL_cleanup();
    return TRUE;
}
