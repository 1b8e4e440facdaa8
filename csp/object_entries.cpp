/*
 * Destroy and duplicate entry points shared by hash and key objects, with the log lines and errors
 * chosen by the ObjectKind passed in. Destroy checks that the provider is ready, then removes the
 * handle only when it has the kind's type and belongs to that provider. Duplicate hands the work
 * to the kind's own function and logs the new handle on success.
 */
#include "object_entries.h"

#include "csp_log.h"
#include "entry_common.h"

namespace nqx::csp {

namespace {

// Turns a handle value into a pointer for %p in the log.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

BOOL Destroy(HCRYPTPROV hProv, ULONG_PTR handle, const ObjectKind& kind) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    // A wrong type, a wrong provider or an unknown handle all end with the kind's bad-handle
    // error.
    if (!HandleTable::Instance().Remove(handle, kind.type, hProv)) return Fail(kind.badHandle);
    return TRUE;
}

}  // namespace

BOOL DestroyObjectEntry(const char* entry, const ObjectKind& kind, HCRYPTPROV hProv, ULONG_PTR handle) {
    CspLogLine("%s: phProv: 0x%p, %s: 0x%p\r\n", entry, P(hProv), kind.handleName, P(handle));
    const BOOL ok = Destroy(hProv, handle, kind);
    if (ok) CspLogLine("%s: SUCCEED:\r\n", entry);
    return CspLogResult(entry, ok);
}

BOOL DuplicateObjectEntry(const char* entry, const ObjectKind& kind, DuplicateObject duplicate,
                          HCRYPTPROV hProv, ULONG_PTR handle, DWORD* reserved, DWORD flags, ULONG_PTR* copy) {
    CspLogLine("%s: phProv: 0x%p, %s: 0x%p\r\n", entry, P(hProv), kind.handleName, P(handle));
    const BOOL ok = duplicate(hProv, handle, reserved, flags, copy);
    // The new handle is read only on success, when the duplicate function has written it.
    if (ok) CspLogLine("%s: SUCCEED: %s: 0x%p\r\n", entry, kind.copyName, P(*copy));
    return CspLogResult(entry, ok);
}

}  // namespace nqx::csp
