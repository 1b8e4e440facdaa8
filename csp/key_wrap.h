// The CMS key wrap of RC2 and triple-DES keys under a key of the same kind (RFC 3217).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "secret_bytes.h"
#include "skf_api.h"

namespace nqx::csp {

// Wraps `cek` under `kek`; random bytes from the token. An SKF code, or NTE_BAD_KEY for unfit keys.
DWORD WrapSymmetricKey(const SkfApi& api, ALG_ID alg, const SecretBytes& kek, const SecretBytes& cek,
                       std::vector<uint8_t>* wrapped);
size_t WrappedLength(ALG_ID alg, size_t cekLength);
// Unwraps; false (NTE_BAD_KEY) when the check value does not match or the layout is wrong.
bool UnwrapSymmetricKey(ALG_ID alg, const SecretBytes& kek, std::span<const uint8_t> wrapped,
                        SecretBytes* cek);

}  // namespace nqx::csp
