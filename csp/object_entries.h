// The entry points that do the same to a hash object as to a key object (destroy, duplicate): one
// body each, logged under the entry point's own name and handle names.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "handle_table.h"

namespace nqx::csp {

// How the entry points of one kind of object name and check its handles.
struct ObjectKind {
    const char* handleName;  // the handle argument in the log
    const char* copyName;    // the handed-out handle in the log
    HandleType type;
    DWORD badHandle;  // the last error for a handle that is not one of this kind
};

inline const ObjectKind kHashObjects{"hHash", "phHash", HandleType::Hash, DWORD(NTE_BAD_HASH)};
inline const ObjectKind kKeyObjects{"hKey", "phKey", HandleType::Key, DWORD(NTE_BAD_KEY)};

// Takes the handle out of the provider's table.
BOOL DestroyObjectEntry(const char* entry, const ObjectKind& kind, HCRYPTPROV hProv, ULONG_PTR handle);

// The kind's own copy of an object; its arguments are the entry point's.
using DuplicateObject = BOOL (*)(HCRYPTPROV hProv, ULONG_PTR handle, DWORD* reserved, DWORD flags,
                                 ULONG_PTR* copy);
BOOL DuplicateObjectEntry(const char* entry, const ObjectKind& kind, DuplicateObject duplicate,
                          HCRYPTPROV hProv, ULONG_PTR handle, DWORD* reserved, DWORD flags, ULONG_PTR* copy);

}  // namespace nqx::csp
