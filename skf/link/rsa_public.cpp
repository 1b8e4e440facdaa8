/*
 * Computes a raw RSA public-key operation with OpenSSL: the big-endian modulus and exponent become
 * an RSA public key through the parameter builder, and that key encrypts one modulus-sized block
 * without padding.
 */
#include "link/rsa_public.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include "base/openssl_owners.h"

namespace nqx::link {

bool RsaPublicRaw(std::span<const uint8_t> modulus, std::span<const uint8_t> exponent,
                  std::span<const uint8_t> block, std::vector<uint8_t>* out) {
    // An empty modulus or exponent, or a block of any length other than the modulus's, is refused
    // before OpenSSL is touched.
    if (modulus.empty() || block.size() != modulus.size() || exponent.empty()) return false;
    UniqueBignum n(BN_bin2bn(modulus.data(), int(modulus.size()), nullptr));
    UniqueBignum e(BN_bin2bn(exponent.data(), int(exponent.size()), nullptr));
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return false;
    UniqueParams params(OSSL_PARAM_BLD_to_param(build.get()));
    UniquePkeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !fromData || EVP_PKEY_fromdata_init(fromData.get()) <= 0) return false;
    UniquePkey key;
    if (EVP_PKEY_fromdata(fromData.get(), key.put(), EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return false;
    UniquePkeyCtx enc(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!enc || EVP_PKEY_encrypt_init(enc.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(enc.get(), RSA_NO_PADDING) <= 0)
        return false;
    size_t size = 0;
    // The first call has no output buffer and only reports the size to allocate; the second call
    // writes the result.
    if (EVP_PKEY_encrypt(enc.get(), nullptr, &size, block.data(), block.size()) <= 0) return false;
    out->assign(size, 0);
    if (EVP_PKEY_encrypt(enc.get(), out->data(), &size, block.data(), block.size()) <= 0) return false;
    out->resize(size);
    // Left-pad to the modulus length.
    if (size < modulus.size()) out->insert(out->begin(), modulus.size() - size, 0);
    return true;
}

}  // namespace nqx::link
