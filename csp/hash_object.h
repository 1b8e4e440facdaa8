// Hash objects: software digests on OpenSSL, SM3 through the token's digest session.
#pragma once

#include <memory>
#include <vector>

#include "csp_objects.h"
#include "entry_common.h"

namespace nqx::csp {

bool IsSoftDigest(ALG_ID alg);
// Value length before the hash is finished.
DWORD DigestLength(ALG_ID alg);
// Starts a hash; the SM3 case opens the container's device and application for its life.
DWORD StartHash(const ProviderCall& call, HashObject& hash);
bool UpdateHash(const SkfApi& api, HashObject& hash, const uint8_t* data, size_t length);
// Computes the value once; false when it cannot be computed.
bool FinishHash(const SkfApi& api, HashObject& hash);
bool CopyHash(const HashObject& from, HashObject* to);
// The DER DigestInfo of PKCS #1 for the value (the SM3 value stands alone).
bool BuildDigestInfo(ALG_ID alg, std::span<const uint8_t> value, std::vector<uint8_t>* out);

}  // namespace nqx::csp
