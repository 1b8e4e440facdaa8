/*
 * Gives the entry points their common start and output rules. EnterProvider fetches the ready
 * token library and the provider's context. The Find helpers look up key, hash and container
 * objects through the handle table, with keys and hashes looked up under the provider handle as
 * owner. ReturnBytes answers size queries and short buffers the CryptoAPI way.
 */
#include "entry_common.h"

#include <cstring>

#include "provider_ready.h"

namespace nqx::csp {

bool EnterProvider(HCRYPTPROV handle, ProviderCall* call) {
    call->api = ProviderReady();
    if (!call->api) return false;
    call->context = HandleTable::Instance().Get<ProviderContext>(handle, HandleType::Provider, handle);
    if (!call->context) {
        ::SetLastError(DWORD(NTE_BAD_UID));
        return false;
    }
    call->handle = handle;
    return true;
}

std::shared_ptr<KeyObject> FindKey(const ProviderCall& call, HCRYPTKEY key) {
    return HandleTable::Instance().Get<KeyObject>(key, HandleType::Key, call.handle);
}

std::shared_ptr<HashObject> FindHash(const ProviderCall& call, HCRYPTHASH hash) {
    return HandleTable::Instance().Get<HashObject>(hash, HandleType::Hash, call.handle);
}

std::shared_ptr<ContainerContext> FindContainerContext(const ProviderCall& call) {
    const ULONG_PTR h = call.context->containerHandle;
    // A provider with no container handle gets null without a table lookup.
    return h ? HandleTable::Instance().Get<ContainerContext>(h, HandleType::Container, h) : nullptr;
}

BOOL ReturnBytes(const void* data, DWORD size, BYTE* out, DWORD* length) {
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    if (!out) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = size;
        return Fail(ERROR_MORE_DATA);
    }
    // Zero bytes skip the copy, so data may then be null.
    if (size) std::memcpy(out, data, size);
    *length = size;
    return TRUE;
}

BOOL ReturnDword(DWORD value, BYTE* out, DWORD* length) {
    return ReturnBytes(&value, sizeof value, out, length);
}

}  // namespace nqx::csp
