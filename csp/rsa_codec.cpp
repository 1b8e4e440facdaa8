/*
 * Converts RSA keys between OpenSSL EVP_PKEY objects, PKCS #1 DER and the fixed-width SKF blobs,
 * all through RsaNumbers, a set of big-endian numbers without leading zeros. NumberName tables
 * link each RsaNumbers field to its OpenSSL parameter name, so building and reading keys walk the
 * same lists: the two public numbers always, and the six private ones only when asked. SKF fields
 * hold numbers right-aligned in fixed arrays, and FieldNumber and PlaceNumber move numbers between
 * that layout and the minimal one.
 */
#include "rsa_codec.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstring>

namespace nqx::csp {

namespace {

struct NumberName {
    // Pointer to the RsaNumbers member that holds this number.
    SecretBytes RsaNumbers::*field;
    const char* name;
};
constexpr NumberName kPublicNames[] = {{&RsaNumbers::n, OSSL_PKEY_PARAM_RSA_N},
                                       {&RsaNumbers::e, OSSL_PKEY_PARAM_RSA_E}};
constexpr NumberName kPrivateNames[] = {
    {&RsaNumbers::d, OSSL_PKEY_PARAM_RSA_D},          {&RsaNumbers::p, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {&RsaNumbers::q, OSSL_PKEY_PARAM_RSA_FACTOR2},    {&RsaNumbers::dp, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {&RsaNumbers::dq, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {&RsaNumbers::qinv, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// Strips leading zeros; an all-zero field gives an empty number, which RsaFromNumbers then
// refuses.
SecretBytes FieldNumber(const uint8_t* field, size_t size) {
    size_t skip = 0;
    while (skip < size && field[skip] == 0) ++skip;
    return SecretBytes(field + skip, size - skip);
}

}  // namespace

// Right-aligns a number in a fixed field and zero-fills the front; for example, the 3-byte
// exponent 01 00 01 in a 4-byte field becomes 00 01 00 01. It fails only when the significant
// bytes do not fit.
bool PlaceNumber(std::span<const uint8_t> number, uint8_t* field, size_t fieldSize) {
    size_t skip = 0;
    while (skip < number.size() && number[skip] == 0) ++skip;
    const size_t n = number.size() - skip;
    if (n > fieldSize) return false;
    std::memset(field, 0, fieldSize - n);
    if (n) std::memcpy(field + fieldSize - n, number.data() + skip, n);
    return true;
}

UniquePkey RsaFromNumbers(const RsaNumbers& numbers, bool withPrivate) {
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!build) return {};
    // The bignums stay alive until the end of the function, after the builder has turned them into
    // parameters, and are wiped there.
    std::vector<UniqueBignum> bignums;
    auto push = [&](const NumberName& nn) {
        const SecretBytes& bytes = numbers.*(nn.field);
        // An empty number fails the whole build, as does any missing private number.
        if (bytes.empty()) return false;
        UniqueBignum bn(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
        if (!bn || OSSL_PARAM_BLD_push_BN(build.get(), nn.name, bn.get()) != 1) return false;
        bignums.push_back(std::move(bn));
        return true;
    };
    for (const auto& nn : kPublicNames)
        if (!push(nn)) return {};
    if (withPrivate)
        for (const auto& nn : kPrivateNames)
            if (!push(nn)) return {};
    UniqueParams params(OSSL_PARAM_BLD_to_param(build.get()));
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1)
        return {};
    // Each bignum is cleared once the key has been built from them.
    for (auto& bn : bignums) BN_clear(bn.get());
    return UniquePkey(key);
}

bool RsaToNumbers(EVP_PKEY* key, bool withPrivate, RsaNumbers* numbers) {
    auto pull = [&](const NumberName& nn) {
        BIGNUM* raw = nullptr;
        if (EVP_PKEY_get_bn_param(key, nn.name, &raw) != 1) return false;
        UniqueBignum bn(raw);
        // BN_num_bytes gives the minimal big-endian length, so the numbers come out without
        // leading zeros, as FieldNumber makes them.
        SecretBytes bytes(size_t(BN_num_bytes(bn.get())));
        BN_bn2bin(bn.get(), bytes.data());
        BN_clear(bn.get());
        numbers->*(nn.field) = std::move(bytes);
        return true;
    };
    for (const auto& nn : kPublicNames)
        if (!pull(nn)) return false;
    if (withPrivate)
        for (const auto& nn : kPrivateNames)
            if (!pull(nn)) return false;
    return true;
}

int RsaBits(EVP_PKEY* key) {
    return EVP_PKEY_get_bits(key);
}

UniquePkey RsaFromDer(std::span<const uint8_t> der, bool isPrivate) {
    const unsigned char* p = der.data();
    // d2i_PrivateKey and d2i_PublicKey with EVP_PKEY_RSA read the PKCS #1 RSAPrivateKey and
    // RSAPublicKey structures; a null result means the bytes did not parse.
    EVP_PKEY* key = isPrivate ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()))
                              : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
    return UniquePkey(key);
}

bool RsaToDer(EVP_PKEY* key, bool isPrivate, SecretBytes* der) {
    // The first call only measures; the second writes, and any length other than the measured one
    // is failure.
    const int n = isPrivate ? i2d_PrivateKey(key, nullptr) : i2d_PublicKey(key, nullptr);
    if (n <= 0) return false;
    SecretBytes out{size_t(n)};
    unsigned char* p = out.data();
    if ((isPrivate ? i2d_PrivateKey(key, &p) : i2d_PublicKey(key, &p)) != n) return false;
    *der = std::move(out);
    return true;
}

UniquePkey RsaFromSkfPublic(const RSAPUBLICKEYBLOB& blob) {
    RsaNumbers numbers;
    numbers.n = FieldNumber(blob.Modulus, sizeof blob.Modulus);
    numbers.e = FieldNumber(blob.PublicExponent, sizeof blob.PublicExponent);
    return RsaFromNumbers(numbers, false);
}

UniquePkey RsaFromSkfPrivate(const RSAPRIVATEKEYBLOB& blob) {
    RsaNumbers numbers;
    numbers.n = FieldNumber(blob.Modulus, sizeof blob.Modulus);
    numbers.e = FieldNumber(blob.PublicExponent, sizeof blob.PublicExponent);
    numbers.d = FieldNumber(blob.PrivateExponent, sizeof blob.PrivateExponent);
    numbers.p = FieldNumber(blob.Prime1, sizeof blob.Prime1);
    numbers.q = FieldNumber(blob.Prime2, sizeof blob.Prime2);
    numbers.dp = FieldNumber(blob.Prime1Exponent, sizeof blob.Prime1Exponent);
    numbers.dq = FieldNumber(blob.Prime2Exponent, sizeof blob.Prime2Exponent);
    numbers.qinv = FieldNumber(blob.Coefficient, sizeof blob.Coefficient);
    return RsaFromNumbers(numbers, true);
}

bool RsaToSkfPublic(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob) {
    RsaNumbers numbers;
    if (!RsaToNumbers(key, false, &numbers)) return false;
    *blob = RSAPUBLICKEYBLOB{};
    blob->AlgID = 0x00010000;
    // BitLen comes from the key's significant bits; KeyPublicBlob raises it again for imported
    // keys.
    blob->BitLen = uint32_t(RsaBits(key));
    return PlaceNumber(numbers.n.span(), blob->Modulus, sizeof blob->Modulus) &&
           PlaceNumber(numbers.e.span(), blob->PublicExponent, sizeof blob->PublicExponent);
}

bool RsaToSkfPrivate(EVP_PKEY* key, RSAPRIVATEKEYBLOB* blob) {
    RsaNumbers numbers;
    if (!RsaToNumbers(key, true, &numbers)) return false;
    *blob = RSAPRIVATEKEYBLOB{};
    blob->AlgID = 0x00010000;
    blob->BitLen = uint32_t(RsaBits(key));
    return PlaceNumber(numbers.n.span(), blob->Modulus, sizeof blob->Modulus) &&
           PlaceNumber(numbers.e.span(), blob->PublicExponent, sizeof blob->PublicExponent) &&
           PlaceNumber(numbers.d.span(), blob->PrivateExponent, sizeof blob->PrivateExponent) &&
           PlaceNumber(numbers.p.span(), blob->Prime1, sizeof blob->Prime1) &&
           PlaceNumber(numbers.q.span(), blob->Prime2, sizeof blob->Prime2) &&
           PlaceNumber(numbers.dp.span(), blob->Prime1Exponent, sizeof blob->Prime1Exponent) &&
           PlaceNumber(numbers.dq.span(), blob->Prime2Exponent, sizeof blob->Prime2Exponent) &&
           PlaceNumber(numbers.qinv.span(), blob->Coefficient, sizeof blob->Coefficient);
}

}  // namespace nqx::csp
