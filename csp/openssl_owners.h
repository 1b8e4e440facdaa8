// Owners for the OpenSSL objects the provider holds.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "base/unique_resource.h"

namespace nqx::csp {

using UniqueBignum = UniqueResource<BIGNUM*, BN_free>;
using UniquePkey = UniqueResource<EVP_PKEY*, EVP_PKEY_free>;
using UniquePkeyCtx = UniqueResource<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;
using UniqueMdCtx = UniqueResource<EVP_MD_CTX*, EVP_MD_CTX_free>;
using UniqueCipherCtx = UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free>;

}  // namespace nqx::csp
