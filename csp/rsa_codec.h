// RSA keys between their three forms: OpenSSL keys, the DER the key objects keep, and the SKF
// records of the token (numbers most significant byte first, right-aligned in their fields).
#pragma once

#include <span>

#include "base/openssl_owners.h"
#include "secret_bytes.h"
#include "skf_interface.h"

namespace nqx::csp {

struct RsaNumbers {
    // Most significant byte first, without leading zeros unless a fixed width was asked for.
    SecretBytes n, e, d, p, q, dp, dq, qinv;
};

UniquePkey RsaFromNumbers(const RsaNumbers& numbers, bool withPrivate);
bool RsaToNumbers(EVP_PKEY* key, bool withPrivate, RsaNumbers* numbers);
int RsaBits(EVP_PKEY* key);

UniquePkey RsaFromDer(std::span<const uint8_t> der, bool isPrivate);
bool RsaToDer(EVP_PKEY* key, bool isPrivate, SecretBytes* der);

UniquePkey RsaFromSkfPublic(const RSAPUBLICKEYBLOB& blob);
UniquePkey RsaFromSkfPrivate(const RSAPRIVATEKEYBLOB& blob);
bool RsaToSkfPublic(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob);
bool RsaToSkfPrivate(EVP_PKEY* key, RSAPRIVATEKEYBLOB* blob);

// Copies a big-endian number right-aligned into a field; false when it does not fit.
bool PlaceNumber(std::span<const uint8_t> number, uint8_t* field, size_t fieldSize);

}  // namespace nqx::csp
