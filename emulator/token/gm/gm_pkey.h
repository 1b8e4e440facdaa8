// The public-key arithmetic of the virtual token on OpenSSL: RSA 1024/2048 and SM2 keys as the
// token stores them (RSA as DER, SM2 as its 32-byte private scalar), and the operations the GM/T
// commands need. Every function fails closed: a malformed key or input gives false or null.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/openssl_owners.h"
#include "protocol/gm_key_fields.h"

namespace nqx::vtoken::gm {

using Bytes = std::vector<uint8_t>;
using proto::kSm2Bits;
using proto::kSm2Q;
using proto::RsaBitsSupported;

// --- RSA ---------------------------------------------------------------------------------------

UniquePkey RsaGenerate(uint32_t bits);
Bytes RsaToDer(EVP_PKEY* key);
UniquePkey RsaFromDer(std::span<const uint8_t> der);
uint32_t RsaBits(EVP_PKEY* key);

// The numbers of a key as the GM/T records carry them: n and d of m bytes, the five CRT numbers
// of m / 2 bytes, all big-endian; e as 4 big-endian bytes.
// The private numbers are wiped when the record goes.
struct RsaNumbers {
    Bytes n, e, d, p, q, dp, dq, qinv;
    ~RsaNumbers();
};
bool RsaNumbersOf(EVP_PKEY* key, RsaNumbers* out);
// A public key (n, 4-byte e) or a whole private key from its numbers.
UniquePkey RsaFromPublic(std::span<const uint8_t> n, std::span<const uint8_t> e);
UniquePkey RsaFromNumbers(const RsaNumbers& numbers);

enum class RsaOp { kSign, kEncrypt, kDecrypt };
// One RSA operation with the padding given (RSA_PKCS1_PADDING or RSA_NO_PADDING); the raw
// private operation is kDecrypt without padding, the raw public one kEncrypt without padding.
bool RsaRun(EVP_PKEY* key, RsaOp op, int padding, std::span<const uint8_t> in, Bytes* out);
// PKCS #1 v1.5 block type 1 over the data as given.
bool RsaVerify(EVP_PKEY* key, std::span<const uint8_t> data, std::span<const uint8_t> signature);
// The same for a public key whose record is `width` bytes wide (BitLen / 8) while its modulus may
// be shorter (leading zero bytes): numbers of the record's width go in (their extra leading bytes
// zero) and come out at that width, as every other holder of the key reads them.
bool RsaRunAtWidth(EVP_PKEY* key, size_t width, RsaOp op, int padding, std::span<const uint8_t> in,
                   Bytes* out);
bool RsaVerifyAtWidth(EVP_PKEY* key, size_t width, std::span<const uint8_t> data,
                      std::span<const uint8_t> signature);

// --- SM2 ---------------------------------------------------------------------------------------

// A fresh private scalar.
Bytes Sm2Generate();
// 04 || X || Y of a private scalar.
bool Sm2PublicPoint(std::span<const uint8_t> priv, std::array<uint8_t, 65>* point);
UniquePkey Sm2FromPrivate(std::span<const uint8_t> priv);
// Null unless the point lies on the curve.
UniquePkey Sm2FromPublic(std::span<const uint8_t> x, std::span<const uint8_t> y);

// A signature of a 32-byte digest e (Z already folded in), r and s of 32 bytes each.
bool Sm2SignDigest(EVP_PKEY* key, std::span<const uint8_t> digest, std::array<uint8_t, 64>* rs);
bool Sm2VerifyDigest(EVP_PKEY* key, std::span<const uint8_t> digest, std::span<const uint8_t> r,
                     std::span<const uint8_t> s);

// SM2 ciphertext in its parts: C1 = (x, y), C3 = hash, C2 = cipher.
struct Sm2Cipher {
    std::array<uint8_t, kSm2Q> x{}, y{};
    std::array<uint8_t, 32> hash{};
    Bytes cipher;
};
bool Sm2Encrypt(EVP_PKEY* key, std::span<const uint8_t> plain, Sm2Cipher* out);
bool Sm2Decrypt(EVP_PKEY* key, const Sm2Cipher& in, Bytes* plain);

// SM2 key agreement (GM/T 0003.3, cofactor 1, no confirmation): the shared key of klen bytes.
// `own`/`ownTemp` are this side's private scalars, `peer`/`peerTemp` the other side's public
// points (64 bytes X || Y); zSponsor and zResponder the two Z values in the order of the scheme.
bool Sm2Agree(std::span<const uint8_t> own, std::span<const uint8_t> ownTemp, std::span<const uint8_t> peer,
              std::span<const uint8_t> peerTemp, std::span<const uint8_t> zSponsor,
              std::span<const uint8_t> zResponder, size_t klen, Bytes* key);
// The signer's Z value from the public point (64 bytes) and the id.
bool Sm2Z(std::span<const uint8_t> x, std::span<const uint8_t> y, std::span<const uint8_t> id, uint8_t z[32]);

}  // namespace nqx::vtoken::gm
