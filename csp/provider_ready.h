#pragma once

#include "skf_api.h"

namespace nqx::csp {

// Starts OpenSSL and binds the SKF library on first use. Null (last error NTE_PROVIDER_DLL_FAIL)
// when either cannot be done; every entry point asks first.
const SkfApi* ProviderReady();
void ShutdownProvider();

}  // namespace nqx::csp
