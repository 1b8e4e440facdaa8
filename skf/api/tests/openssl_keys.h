// OpenSSL on the test's side: the keys of the library's records as OpenSSL keys, and the
// operations whose results the token's are compared with. Independent of the token's code.
#pragma once

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "base/openssl_owners.h"
#include "skf_api.h"

namespace nqx::skf::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline UniquePkey PkeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* build) {
    UniqueParams params(OSSL_PARAM_BLD_to_param(build));
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return {};
    return UniquePkey(key);
}

inline UniquePkey RsaFromBlob(const RSAPUBLICKEYBLOB& blob) {
    const size_t m = blob.BitLen / 8;
    UniqueBignum n(BN_bin2bn(blob.Modulus + 256 - m, int(m), nullptr));
    UniqueBignum e(BN_bin2bn(blob.PublicExponent, 4, nullptr));
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    return PkeyFromParams("RSA", EVP_PKEY_PUBLIC_KEY, build.get());
}

// A fresh RSA key of OpenSSL's and its public-key record.
inline UniquePkey OpenSslRsaKey(unsigned bits) {
    return UniquePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}
inline Bytes BnParam(EVP_PKEY* key, const char* name, size_t size) {
    BIGNUM* raw = nullptr;
    Bytes out(size);
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) return {};
    UniqueBignum n(raw);
    if (BN_bn2binpad(n.get(), out.data(), int(size)) != int(size)) return {};
    return out;
}
inline RSAPUBLICKEYBLOB RsaBlobOf(EVP_PKEY* key) {
    RSAPUBLICKEYBLOB blob{};
    blob.AlgID = 0x00010000;
    blob.BitLen = ULONG(EVP_PKEY_get_bits(key));
    const size_t m = blob.BitLen / 8;
    const Bytes n = BnParam(key, OSSL_PKEY_PARAM_RSA_N, m), e = BnParam(key, OSSL_PKEY_PARAM_RSA_E, 4);
    std::memcpy(blob.Modulus + 256 - m, n.data(), m);
    std::memcpy(blob.PublicExponent, e.data(), 4);
    return blob;
}

// SHA-256 with PKCS #1 v1.5 over the message, as any verifier checks it.
inline bool OpenSslVerifiesSha256(EVP_PKEY* key, const Bytes& message, const Bytes& signature) {
    UniqueMdCtx ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
               1;
}

inline Bytes OpenSslSignSha256(EVP_PKEY* key, const Bytes& message) {
    UniqueMdCtx ctx(EVP_MD_CTX_new());
    size_t n = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &n, message.data(), message.size()) != 1)
        return {};
    Bytes out(n);
    if (EVP_DigestSign(ctx.get(), out.data(), &n, message.data(), message.size()) != 1) return {};
    out.resize(n);
    return out;
}

// PKCS #1 v1.5 encryption (type 2) or the raw public operation.
inline Bytes OpenSslRsaEncrypt(EVP_PKEY* key, const Bytes& plain, int padding = RSA_PKCS1_PADDING) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = size_t(EVP_PKEY_get_size(key));
    Bytes out(n);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), out.data(), &n, plain.data(), plain.size()) <= 0)
        return {};
    out.resize(n);
    return out;
}

// The DigestInfo of SHA-256 over the message, as signers put it in the block.
inline Bytes Sha256DigestInfo(const Bytes& message) {
    Bytes out = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    uint8_t digest[32];
    unsigned int n = 0;
    EVP_Digest(message.data(), message.size(), digest, &n, EVP_sha256(), nullptr);
    out.insert(out.end(), digest, digest + 32);
    return out;
}

// 00 01 FF .. FF 00 data, k bytes.
inline Bytes Type1Block(const Bytes& data, size_t k) {
    Bytes out(k, 0xFF);
    out[0] = 0;
    out[1] = 1;
    out[k - data.size() - 1] = 0;
    std::memcpy(out.data() + k - data.size(), data.data(), data.size());
    return out;
}

}  // namespace nqx::skf::test
