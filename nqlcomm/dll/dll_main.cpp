// NQLComm.dll. Other programs load and unload it, so the OpenSSL linked into it must leave nothing
// in the host process after FreeLibrary: no exit handler in the runtime's list (it would run after
// the DLL is gone), no per-thread state of threads that outlive it.
#include <windows.h>

#include <openssl/crypto.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // The first initialisation decides: later implicit ones add no exit handler either.
            return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
        case DLL_THREAD_DETACH:
            OPENSSL_thread_stop();
            break;
        case DLL_PROCESS_DETACH:
            // FreeLibrary: clean up now. At process exit (reserved set) other threads are already
            // gone and the process's memory goes with it.
            if (!reserved) OPENSSL_cleanup();
            break;
        default:
            break;
    }
    return TRUE;
}
