// What every entry point does first: start the provider, check the provider handle, look up key
// and hash handles of that provider; and the CryptoAPI rule for handing out bytes.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "csp_objects.h"
#include "skf_api.h"

namespace nqx::csp {

inline BOOL Fail(DWORD code) {
    ::SetLastError(code);
    return FALSE;
}

struct ProviderCall {
    ULONG_PTR handle = 0;
    std::shared_ptr<ProviderContext> context;
    const SkfApi* api = nullptr;
};

// Starts the provider and checks the handle; false with the last error set (NTE_BAD_UID).
bool EnterProvider(HCRYPTPROV handle, ProviderCall* call);
std::shared_ptr<KeyObject> FindKey(const ProviderCall& call, HCRYPTKEY key);
std::shared_ptr<HashObject> FindHash(const ProviderCall& call, HCRYPTHASH hash);
std::shared_ptr<ContainerContext> FindContainerContext(const ProviderCall& call);

// No buffer: the size and TRUE; too small: the size and ERROR_MORE_DATA; else the bytes.
BOOL ReturnBytes(const void* data, DWORD size, BYTE* out, DWORD* length);
BOOL ReturnDword(DWORD value, BYTE* out, DWORD* length);

}  // namespace nqx::csp
