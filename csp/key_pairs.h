// Key pairs of the provider's container on the token.
#pragma once

#include "entry_common.h"
#include "token_access.h"

namespace nqx::csp {

// Puts an RSA key pair (DER RSAPrivateKey) into the container as its exchange pair, wrapped the way
// the token wants it: the private key under a fresh SM4 key, that key under the signature pair.
// 0, an SKF code or NTE_FAIL.
DWORD ImportExchangeKeyPair(const ProviderCall& call, TokenSession& session, std::span<const uint8_t> der);

// Generates the key pair of `alg` in the container; fills the key's bytes and bits.
DWORD GenerateKeyPair(const ProviderCall& call, KeyObject& key, DWORD bits);

}  // namespace nqx::csp
