// OpenSSL on the test's side: the keys of the library's records as OpenSSL keys, and the
// operations whose results the token's are compared with. Independent of the token's code.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "base/openssl_owners.h"
#include "skf_interface.h"

namespace nqx::skf::test {

using Bytes = std::vector<uint8_t>;

// Takes the first vector by value and appends the second, so neither argument changes; Cat({0},
// secret) on a 16-byte secret gives 17 bytes that start with 0.
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns the builder's pushed values into a parameter array and imports them as a key of the named
// algorithm with the given selection. Any failure in the parameters, the context, the init or the
// import yields an empty pointer, never a half-made key. The builder stays the caller's; the
// parameter array and the context are released on return.
inline UniquePkey PkeyFromParams(const char* type, int selection, OSSL_PARAM_BLD* build) {
    UniqueParams params(OSSL_PARAM_BLD_to_param(build));
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return {};
    return UniquePkey(key);
}

// The record keeps the modulus right-aligned in a 256-byte field, so BitLen / 8 bytes are read
// from its end: for 1024 bits m is 128 and reading starts at Modulus + 128. BitLen must be a
// multiple of 8 and at most 2048 for that offset to stay inside the field. The exponent is always
// read as 4 big-endian bytes, so 00 01 00 01 gives 65537.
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
    // Asks OpenSSL for a new RSA pair of the given bit size with its default exponent; the pointer
    // is empty if generation fails.
    return UniquePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}
// Reads a named big-number parameter of the key and writes it big-endian, left-padded with zeros
// to exactly size bytes. Returns empty when the key lacks the parameter or the value needs more
// than size bytes; the RSA exponent 65537 with size 4 gives 00 01 00 01.
inline Bytes BnParam(EVP_PKEY* key, const char* name, size_t size) {
    BIGNUM* raw = nullptr;
    Bytes out(size);
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) return {};
    UniqueBignum n(raw);
    if (BN_bn2binpad(n.get(), out.data(), int(size)) != int(size)) return {};
    return out;
}
// Builds the record the inverse way of RsaFromBlob: modulus right-aligned in its 256-byte field,
// the bytes in front left zero by the value-initialisation, exponent in 4 bytes. The AlgID written
// here is the value the tests expect in records the token generates, so records from both sides
// compare byte for byte.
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
    // Returns true only when verification reports 1; an error (a negative result) and a bad
    // signature both count as false. The message is hashed here, so callers pass the message
    // itself, not its digest.
    UniqueMdCtx ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
               1;
}

// Signs in two passes: the first, with no output buffer, only reports the largest size; the second
// writes the signature and sets n to its real length, which the final resize keeps.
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
    // The output is sized to the key's size in bytes, the modulus length, before the call;
    // EVP_PKEY_encrypt then lowers n to what it wrote. With RSA_NO_PADDING the plain input must be
    // exactly that long. Any failure returns an empty vector.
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
    // A fixed 19-byte DER prefix is followed by the 32-byte digest, 51 bytes in all; in a 1024-bit
    // block that leaves 128 − 51 = 77 bytes for the 00 01 ... 00 framing.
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
    // Needs k >= data.size() + 3. Worked for a 51-byte DigestInfo and k = 128: bytes 0 and 1 are
    // 00 01, bytes 2 to 75 stay FF, byte 128 − 51 − 1 = 76 is the 00 separator and bytes 77 to 127
    // hold the data.
    Bytes out(k, 0xFF);
    out[0] = 0;
    out[1] = 1;
    out[k - data.size() - 1] = 0;
    std::memcpy(out.data() + k - data.size(), data.data(), data.size());
    return out;
}

// SM4-ECB, with PKCS #5 padding or without.
inline Bytes OpenSslSm4Ecb(const uint8_t key[16], const Bytes& in, bool padding) {
    // The output gets 16 bytes more than the input because padding can add a whole block: with
    // padding a 16-byte input gives 32 bytes, without it 16. Without padding the input must be a
    // multiple of 16, or the final step fails and the result is empty.
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    if (!ctx || !EVP_EncryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key, nullptr) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) ||
        !EVP_EncryptUpdate(ctx.get(), out.data(), &n1, in.data(), int(in.size())) ||
        !EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2))
        return {};
    out.resize(size_t(n1 + n2));
    return out;
}

// Uses PKCS #1 v1.5 padding, so the result is the recovered message with the padding removed, and
// a wrapped 16-byte key comes back as 16 bytes; empty on any failure, including a padding that
// does not check.
inline Bytes OpenSslRsaDecrypt(EVP_PKEY* key, const Bytes& cipher) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = size_t(EVP_PKEY_get_size(key));
    Bytes out(n);
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), out.data(), &n, cipher.data(), cipher.size()) <= 0)
        return {};
    out.resize(n);
    return out;
}

// --- SM2 ---------------------------------------------------------------------------------------

inline UniquePkey OpenSslSm2Key() {
    // Generates a key on the SM2 curve with OpenSSL's defaults; empty on failure.
    return UniquePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
}

// The public point is read as an uncompressed octet string, 04 then X then Y, 65 bytes in all. X
// and Y go into the back 32 bytes of their coordinate fields, the front bytes stay zero, and
// BitLen is fixed at 256.
inline ECCPUBLICKEYBLOB EccBlobOf(EVP_PKEY* key) {
    uint8_t point[65] = {};
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
    ECCPUBLICKEYBLOB blob{};
    blob.BitLen = 256;
    std::memcpy(blob.XCoordinate + 32, point + 1, 32);
    std::memcpy(blob.YCoordinate + 32, point + 33, 32);
    return blob;
}

// The private scalar is padded to 32 bytes and placed in the back 32 bytes of the field, the same
// layout as the public record's coordinates.
inline ECCPRIVATEKEYBLOB EccPrivateBlobOf(EVP_PKEY* key) {
    ECCPRIVATEKEYBLOB blob{};
    blob.BitLen = 256;
    const Bytes d = BnParam(key, OSSL_PKEY_PARAM_PRIV_KEY, 32);
    std::memcpy(blob.PrivateKey + 32, d.data(), 32);
    return blob;
}

// Inverse of EccBlobOf: rebuilds 04 X Y from the back halves of the coordinate fields and imports
// it as a public key of group SM2; the length 0 makes the builder take the group name's string
// length.
inline UniquePkey Sm2FromBlob(const ECCPUBLICKEYBLOB& blob) {
    uint8_t point[65] = {0x04};
    std::memcpy(point + 1, blob.XCoordinate + 32, 32);
    std::memcpy(point + 33, blob.YCoordinate + 32, 32);
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    return PkeyFromParams("SM2", EVP_PKEY_PUBLIC_KEY, build.get());
}

// A ciphertext record with room for its cipher bytes.
struct CipherRecord {
    // Zero-filled, holding the record's declared size plus cipherLength bytes; blob() points into
    // this vector, so the pointer stays valid only while the vector is not resized or moved.
    Bytes bytes;
    ECCCIPHERBLOB* blob() { return reinterpret_cast<ECCCIPHERBLOB*>(bytes.data()); }
    explicit CipherRecord(size_t cipherLength) : bytes(sizeof(ECCCIPHERBLOB) + cipherLength, 0) {}
};

// OpenSSL's SM2 ciphertext (DER: x, y, C3, C2) taken apart into a record, and put together again.
inline CipherRecord OpenSslSm2Encrypt(EVP_PKEY* key, const Bytes& plain) {
    // The record is sized for a ciphertext as long as the plaintext. On any failure the zeroed
    // record comes back, and its CipherLen of 0 is the only sign of failure a caller gets.
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = 0;
    CipherRecord record(plain.size());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &n, plain.data(), plain.size()) <= 0)
        return record;
    Bytes der(n);
    if (EVP_PKEY_encrypt(ctx.get(), der.data(), &n, plain.data(), plain.size()) <= 0) return record;
    const uint8_t* p = der.data();
    // The DER is parsed generically and must hold exactly four elements, in the order x, y, hash,
    // cipher.
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, long(n));
    if (!seq || sk_ASN1_TYPE_num(seq) != 4) return record;
    ECCCIPHERBLOB* blob = record.blob();
    // Element 0 is x and element 1 is y; INTEGER encoding drops leading zero bytes, so each is
    // padded back to 32 bytes at the back of its field.
    for (int i = 0; i < 2; ++i) {
        UniqueBignum bn(ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr));
        BN_bn2binpad(bn.get(), (i == 0 ? blob->XCoordinate : blob->YCoordinate) + 32, 32);
    }
    const ASN1_OCTET_STRING* hash = sk_ASN1_TYPE_value(seq, 2)->value.octet_string;
    const ASN1_OCTET_STRING* c2 = sk_ASN1_TYPE_value(seq, 3)->value.octet_string;
    std::memcpy(blob->HASH, ASN1_STRING_get0_data(hash), 32);
    blob->CipherLen = ULONG(ASN1_STRING_length(c2));
    std::memcpy(blob->Cipher, ASN1_STRING_get0_data(c2), blob->CipherLen);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return record;
}

// Rebuilds from the record the DER sequence that OpenSSL's SM2 decryption takes: two INTEGERs from
// the coordinates' back 32 bytes, then the 32-byte hash and CipherLen cipher bytes as octet
// strings. ASN1_TYPE_set hands each value to its element, so freeing the sequence frees them all.
// The plaintext is read in two passes, size then bytes; an empty result means failure, and the DER
// buffer from i2d is freed on every path.
inline Bytes OpenSslSm2Decrypt(EVP_PKEY* key, const ECCCIPHERBLOB& blob) {
    ASN1_SEQUENCE_ANY* seq = sk_ASN1_TYPE_new_null();
    for (int i = 0; i < 2; ++i) {
        UniqueBignum bn(BN_bin2bn((i == 0 ? blob.XCoordinate : blob.YCoordinate) + 32, 32, nullptr));
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(bn.get(), nullptr));
        sk_ASN1_TYPE_push(seq, t);
    }
    const std::pair<const uint8_t*, size_t> octets[] = {{blob.HASH, 32}, {blob.Cipher, blob.CipherLen}};
    for (const auto& [data, size] : octets) {
        ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(o, data, int(size));
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, o);
        sk_ASN1_TYPE_push(seq, t);
    }
    uint8_t* der = nullptr;
    const int derLength = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = 0;
    Bytes out;
    if (derLength > 0 && ctx && EVP_PKEY_decrypt_init(ctx.get()) > 0 &&
        EVP_PKEY_decrypt(ctx.get(), nullptr, &n, der, size_t(derLength)) > 0) {
        out.resize(n);
        if (EVP_PKEY_decrypt(ctx.get(), out.data(), &n, der, size_t(derLength)) > 0)
            out.resize(n);
        else
            out.clear();
    }
    OPENSSL_free(der);
    return out;
}

// SM2 signatures of a 32-byte digest, r and s in the record's form.
inline bool OpenSslSm2Verifies(EVP_PKEY* key, const Bytes& digest, const ECCSIGNATUREBLOB& sig) {
    // r and s are taken from the back 32 bytes of their fields and DER-encoded as a SEQUENCE of
    // two INTEGERs, well inside the 128 bytes reserved. The 32 bytes given are checked as the
    // signed value itself, and nothing is hashed here.
    ECDSA_SIG* ecdsa = ECDSA_SIG_new();
    ECDSA_SIG_set0(ecdsa, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
    uint8_t der[128];
    uint8_t* p = der;
    const int derLength = i2d_ECDSA_SIG(ecdsa, &p);
    ECDSA_SIG_free(ecdsa);
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), der, size_t(derLength), digest.data(), digest.size()) == 1;
}

// Signs the 32 bytes as given, without hashing, then takes the DER signature apart: r and s, which
// DER may shorten, are padded to 32 bytes at the back of their fields. On failure the zeroed
// record comes back.
inline ECCSIGNATUREBLOB OpenSslSm2Sign(EVP_PKEY* key, const Bytes& digest) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    uint8_t der[128];
    size_t n = sizeof der;
    ECCSIGNATUREBLOB out{};
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), der, &n, digest.data(), digest.size()) <= 0)
        return out;
    const uint8_t* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(n));
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.r + 32, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.s + 32, 32);
    ECDSA_SIG_free(sig);
    return out;
}

}  // namespace nqx::skf::test
