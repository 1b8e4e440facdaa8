// Library entry and the one-time start of OpenSSL. DllMain loads nothing: the SKF library is bound
// on first use, OpenSSL is started without exit handlers (the provider may be unloaded long before
// the process ends) and cleaned up when the library is freed.
#include <windows.h>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "csp_log.h"
#include "handle_table.h"
#include "provider_ready.h"
#include "skf_api.h"

namespace nqx::csp {

namespace {

INIT_ONCE g_cryptoOnce = INIT_ONCE_STATIC_INIT;
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;
bool g_cryptoStarted = false;

BOOL CALLBACK StartCrypto(INIT_ONCE*, void*, void**) {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) return TRUE;
    g_cryptoStarted = true;
    // Loading one provider explicitly ends the implicit default one: load both.
    g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    return TRUE;
}

}  // namespace

const SkfApi* ProviderReady() {
    ::InitOnceExecuteOnce(&g_cryptoOnce, StartCrypto, nullptr, nullptr);
    if (!g_cryptoStarted || !g_defaultProvider || !g_legacyProvider) {
        ::SetLastError(NTE_PROVIDER_DLL_FAIL);
        return nullptr;
    }
    const SkfApi* api = BoundSkfApi();
    if (!api) ::SetLastError(NTE_PROVIDER_DLL_FAIL);
    return api;
}

void ShutdownProvider() {
    HandleTable::Instance().Clear();
    UnbindSkfApi();
    if (g_cryptoStarted) {
        if (g_legacyProvider) OSSL_PROVIDER_unload(g_legacyProvider);
        if (g_defaultProvider) OSSL_PROVIDER_unload(g_defaultProvider);
        g_legacyProvider = g_defaultProvider = nullptr;
        OPENSSL_cleanup();
    }
}

}  // namespace nqx::csp

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    using namespace nqx::csp;
    if (reason == DLL_PROCESS_ATTACH) {
        if (LogEnabled()) WriteCspLog("DLL_PROCESS_ATTACH\r\n", true);
        SetProviderModule(instance);
        ::DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // advapi32 frees the provider after a failed acquire and then reports the provider's code.
        const DWORD savedError = ::GetLastError();
        // At process exit other threads are gone mid-call; leave their state alone.
        if (!reserved) ShutdownProvider();
        if (LogEnabled()) WriteCspLog("DLL_PROCESS_DETACH\r\n", true);
        ::SetLastError(savedError);
    }
    return TRUE;
}
