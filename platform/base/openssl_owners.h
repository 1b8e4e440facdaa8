// Owners for the OpenSSL objects the system holds (the link, the virtual token, the provider).
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "base/unique_resource.h"

namespace nqx {

using UniqueBignum = UniqueResource<BIGNUM*, BN_free>;
using UniqueBnCtx = UniqueResource<BN_CTX*, BN_CTX_free>;
using UniquePkey = UniqueResource<EVP_PKEY*, EVP_PKEY_free>;
using UniquePkeyCtx = UniqueResource<EVP_PKEY_CTX*, EVP_PKEY_CTX_free>;
using UniqueParamBuild = UniqueResource<OSSL_PARAM_BLD*, OSSL_PARAM_BLD_free>;
using UniqueParams = UniqueResource<OSSL_PARAM*, OSSL_PARAM_free>;
using UniqueMdCtx = UniqueResource<EVP_MD_CTX*, EVP_MD_CTX_free>;
using UniqueCipherCtx = UniqueResource<EVP_CIPHER_CTX*, EVP_CIPHER_CTX_free>;

}  // namespace nqx
