// SkfApi: the SKF functions of NQL_GM_7702, bound by name the first time the provider needs them.
#pragma once

#include <windows.h>

#include "skf_types.h"

namespace nqx::csp {

using namespace nqx::skf;

struct SkfApi {
#define NQX_SKF_POINTER(name, params) SkfResult(__stdcall* name) params = nullptr;
    NQX_SKF_FUNCTIONS(NQX_SKF_POINTER)
#undef NQX_SKF_POINTER
    HMODULE library = nullptr;
};

// Binds the library beside this module once per process (never from DllMain). Null when it cannot
// be loaded; the last-error code is then set.
const SkfApi* BoundSkfApi();
// Called on process detach: frees the library if it was loaded.
void UnbindSkfApi();
// Set by DllMain on attach.
void SetProviderModule(HMODULE module);
HMODULE ProviderModule();

}  // namespace nqx::csp
