/*
 * Wraps OpenSSL for the token's RSA and SM2 keys: generating them, moving them between private-key
 * DER, raw big-endian numbers and EVP_PKEY, and running sign, verify, encrypt and decrypt. SM2
 * ciphertext is kept as fixed-width x, y, a 32-byte hash and the cipher bytes (Sm2Cipher). It is
 * turned into OpenSSL's DER form before decryption and parsed back from it after encryption. The
 * width helpers let an RSA number as wide as a record be used with a key whose own size is
 * smaller. The SM2 Z value and key agreement are computed directly on the curve, with secret
 * bignums freed through BN_clear_free.
 */
#include "gm_pkey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::vtoken::gm {
namespace {

using UniqueGroup = UniqueResource<EC_GROUP*, EC_GROUP_free>;
using UniquePoint = UniqueResource<EC_POINT*, EC_POINT_free>;
using UniqueSig = UniqueResource<ECDSA_SIG*, ECDSA_SIG_free>;
using UniqueSecretBn = UniqueResource<BIGNUM*, BN_clear_free>;

// Writes the number big-endian, left-padded with zeros to exactly size bytes. For example, 0x1234
// at size 4 gives 00 00 12 34. A null number or one too wide for size gives an empty result, which
// callers treat as failure.
Bytes Padded(const BIGNUM* n, size_t size) {
    Bytes out(size);
    if (!n || BN_bn2binpad(n, out.data(), int(size)) != int(size)) return {};
    return out;
}

UniqueBignum Bn(std::span<const uint8_t> bytes) {
    return UniqueBignum(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
}

// The builder must already hold every parameter. The import runs with the given selection (public
// or whole pair), and any failure along the way gives an empty key.
UniquePkey FromParams(const char* type, int selection, OSSL_PARAM_BLD* build) {
    UniqueParams params(OSSL_PARAM_BLD_to_param(build));
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return {};
    return UniquePkey(key);
}

// --- DER of OpenSSL's SM2 ciphertext: SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET
// STRING C2 } -----------------------------------------------------------------------------------

bool ReadTlv(ByteReader& r, uint8_t tag, std::span<const uint8_t>* content) {
    // Accepts the short length form and the long form with one or two length bytes, so content is
    // at most 65535 bytes. For example, 81 C8 means 200. The tag must match exactly.
    uint8_t got = 0, first = 0;
    if (!r.ReadU8(&got) || got != tag || !r.ReadU8(&first)) return false;
    size_t length = first;
    if (first & 0x80) {
        const size_t n = first & 0x7F;
        if (n == 0 || n > 2) return false;
        length = 0;
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = 0;
            if (!r.ReadU8(&b)) return false;
            length = length << 8 | b;
        }
    }
    return r.ReadBytes(length, content);
}

// Chooses the shortest of the three length forms ReadTlv accepts: one byte below 0x80, 0x81 plus
// one byte below 0x100, otherwise 0x82 plus two bytes high first.
void WriteTlv(ByteWriter& w, uint8_t tag, std::span<const uint8_t> content) {
    w.WriteU8(tag);
    if (content.size() < 0x80) {
        w.WriteU8(uint8_t(content.size()));
    } else if (content.size() < 0x100) {
        w.WriteU8(0x81);
        w.WriteU8(uint8_t(content.size()));
    } else {
        w.WriteU8(0x82);
        w.WriteU16Be(uint16_t(content.size()));
    }
    w.WriteBytes(content);
}

// Leading zero bytes are stripped, but at least one byte is kept. A zero is then prepended when
// the top bit is set, so the INTEGER stays non-negative. For example, 00 9A … becomes 00 9A …
// (sign byte restored), and 00 7F … becomes 7F ….
void WriteInteger(ByteWriter& w, std::span<const uint8_t> value) {
    size_t skip = 0;
    while (skip + 1 < value.size() && value[skip] == 0) ++skip;
    Bytes content;
    if (value[skip] & 0x80) content.push_back(0);
    content.insert(content.end(), value.begin() + long(skip), value.end());
    WriteTlv(w, 0x02, content);
}

// Drops every leading zero, including a DER sign byte, then right-aligns the rest into a
// kSm2Q-byte field. A value still wider than kSm2Q is refused.
bool IntegerField(std::span<const uint8_t> content, uint8_t* out) {
    while (!content.empty() && content[0] == 0) content = content.subspan(1);
    if (content.size() > kSm2Q) return false;
    std::memset(out, 0, kSm2Q);
    std::memcpy(out + kSm2Q - content.size(), content.data(), content.size());
    return true;
}

// The input must be exactly one SEQUENCE holding exactly the four members with nothing after them,
// and the hash must be the 32 bytes of SM3.
bool ParseSm2Der(std::span<const uint8_t> der, Sm2Cipher* out) {
    ByteReader outer(der);
    std::span<const uint8_t> seq, x, y, hash, cipher;
    if (!ReadTlv(outer, 0x30, &seq) || !outer.empty()) return false;
    ByteReader r(seq);
    if (!ReadTlv(r, 0x02, &x) || !ReadTlv(r, 0x02, &y) || !ReadTlv(r, 0x04, &hash) ||
        !ReadTlv(r, 0x04, &cipher) || !r.empty() || hash.size() != 32)
        return false;
    if (!IntegerField(x, out->x.data()) || !IntegerField(y, out->y.data())) return false;
    std::memcpy(out->hash.data(), hash.data(), 32);
    out->cipher.assign(cipher.begin(), cipher.end());
    return true;
}

// The inverse of ParseSm2Der, so Sm2Decrypt can hand OpenSSL the DER form of a ciphertext received
// as fixed fields.
Bytes Sm2Der(const Sm2Cipher& in) {
    ByteWriter body;
    WriteInteger(body, in.x);
    WriteInteger(body, in.y);
    WriteTlv(body, 0x04, in.hash);
    WriteTlv(body, 0x04, in.cipher);
    ByteWriter w;
    WriteTlv(w, 0x30, body.Take());
    return w.Take();
}

// KDF of GM/T 0003: SM3 over Z and a 32-bit big-endian counter from 1, joined and cut to klen.
bool Sm3Kdf(std::span<const uint8_t> z, size_t klen, Bytes* out) {
    // Each round hashes z followed by the counter, and the last block is cut to what is still
    // missing. For example, klen 40 takes all 32 bytes of round 1 and 8 bytes of round 2. klen 0
    // gives an empty key and true.
    out->clear();
    for (uint32_t counter = 1; out->size() < klen; ++counter) {
        UniqueMdCtx ctx(EVP_MD_CTX_new());
        uint8_t ct[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16), uint8_t(counter >> 8),
                         uint8_t(counter)};
        uint8_t block[32];
        unsigned int n = 0;
        if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr) ||
            !EVP_DigestUpdate(ctx.get(), z.data(), z.size()) || !EVP_DigestUpdate(ctx.get(), ct, 4) ||
            !EVP_DigestFinal_ex(ctx.get(), block, &n))
            return false;
        out->insert(out->end(), block, block + std::min<size_t>(n, klen - out->size()));
    }
    return true;
}

// x̄ = 2^w + (x mod 2^w), w = 127 for the 256-bit order.
bool XBar(const EC_GROUP* group, const EC_POINT* point, BIGNUM* out, BN_CTX* ctx) {
    // Keeps the low 127 bits of the x coordinate, then sets bit 127.
    constexpr int kW = 127;
    return EC_POINT_get_affine_coordinates(group, point, out, nullptr, ctx) && BN_mask_bits(out, kW) &&
           BN_set_bit(out, kW);
}

// xy is x followed by y, each kSm2Q bytes. Any other length is refused before anything is
// allocated.
UniquePoint PointOf(const EC_GROUP* group, std::span<const uint8_t> xy, BN_CTX* ctx) {
    if (xy.size() != 2 * kSm2Q) return {};
    UniqueBignum x = Bn(xy.first(kSm2Q)), y = Bn(xy.subspan(kSm2Q));
    UniquePoint point(EC_POINT_new(group));
    // Refuses a point off the curve.
    if (!x || !y || !point || !EC_POINT_set_affine_coordinates(group, point.get(), x.get(), y.get(), ctx))
        return {};
    return point;
}

}  // namespace

// --- RSA ---------------------------------------------------------------------------------------

UniquePkey RsaGenerate(uint32_t bits) {
    // Unsupported sizes are refused before any key generation starts.
    if (!RsaBitsSupported(bits)) return {};
    return UniquePkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}

// The first call only measures the length. The second writes and moves p, and must produce the
// same count.
Bytes RsaToDer(EVP_PKEY* key) {
    const int n = i2d_PrivateKey(key, nullptr);
    if (n <= 0) return {};
    Bytes der(static_cast<size_t>(n));
    uint8_t* p = der.data();
    if (i2d_PrivateKey(key, &p) != n) return {};
    return der;
}

// A valid DER of an RSA key whose size RsaBitsSupported refuses is rejected as well.
UniquePkey RsaFromDer(std::span<const uint8_t> der) {
    const uint8_t* p = der.data();
    UniquePkey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size())));
    if (!key || !RsaBitsSupported(RsaBits(key.get()))) return {};
    return key;
}

uint32_t RsaBits(EVP_PKEY* key) {
    return key && EVP_PKEY_is_a(key, "RSA") ? uint32_t(EVP_PKEY_get_bits(key)) : 0;
}

// Only the private numbers are cleansed; n and e are public.
RsaNumbers::~RsaNumbers() {
    for (Bytes* field : {&d, &p, &q, &dp, &dq, &qinv}) OPENSSL_cleanse(field->data(), field->size());
}

// Each number is padded to a fixed width: n and d to bits/8, e to 4 bytes, and the five CRT values
// to bits/16. For example, a 2048-bit key gives 256 and 128 bytes. Any value that does not fit,
// such as an exponent wider than 4 bytes, fails the whole call.
bool RsaNumbersOf(EVP_PKEY* key, RsaNumbers* out) {
    const uint32_t bits = RsaBits(key);
    if (!RsaBitsSupported(bits)) return false;
    const size_t m = bits / 8, h = bits / 16;
    const struct {
        const char* name;
        Bytes* field;
        size_t size;
    } rows[] = {
        {OSSL_PKEY_PARAM_RSA_N, &out->n, m},          {OSSL_PKEY_PARAM_RSA_E, &out->e, 4},
        {OSSL_PKEY_PARAM_RSA_D, &out->d, m},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &out->p, h},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &out->q, h},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &out->dp, h},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &out->dq, h}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &out->qinv, h}};
    for (const auto& row : rows) {
        BIGNUM* raw = nullptr;
        if (!EVP_PKEY_get_bn_param(key, row.name, &raw)) return false;
        UniqueSecretBn n(raw);
        *row.field = Padded(n.get(), row.size);
        if (row.field->empty()) return false;
    }
    return true;
}

namespace {
constexpr int kMinRsaModulusBits = 512;
}  // namespace

// The record's width, n.size() times 8, must be a supported size even when the number itself is
// shorter.
UniquePkey RsaFromPublic(std::span<const uint8_t> n, std::span<const uint8_t> e) {
    if (!RsaBitsSupported(uint32_t(n.size() * 8)) || e.size() != 4) return {};
    UniqueBignum bn = Bn(n), be = Bn(e);
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    // A public key's record is wider than its modulus when the modulus has leading zero bits (other
    // holders of such a key use it at the record's width, RsaRunAtWidth); a modulus of fewer than
    // 512 bits is no key. The exponent must be odd and above 1.
    if (!bn || !be || !build || BN_num_bits(bn.get()) < kMinRsaModulusBits || !BN_is_odd(be.get()) ||
        BN_is_one(be.get()) || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return {};
    return FromParams("RSA", EVP_PKEY_PUBLIC_KEY, build.get());
}

// The public half is checked through RsaFromPublic first. The private numbers must then have the
// exact widths RsaNumbersOf produces: d as wide as n, the CRT values half of it.
UniquePkey RsaFromNumbers(const RsaNumbers& k) {
    // A whole key pair made for the token uses every bit of its modulus.
    if (UniqueBignum n = Bn(k.n); !n || BN_num_bits(n.get()) != int(k.n.size() * 8)) return {};
    UniquePkey pub = RsaFromPublic(k.n, k.e);
    const size_t h = k.n.size() / 2;
    if (!pub || k.d.size() != k.n.size() || k.p.size() != h || k.q.size() != h || k.dp.size() != h ||
        k.dq.size() != h || k.qinv.size() != h)
        return {};
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!build) return {};
    std::vector<UniqueSecretBn> kept;
    const std::pair<const char*, const Bytes*> rows[] = {
        {OSSL_PKEY_PARAM_RSA_N, &k.n},          {OSSL_PKEY_PARAM_RSA_E, &k.e},
        {OSSL_PKEY_PARAM_RSA_D, &k.d},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &k.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &k.q},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &k.dp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &k.dq}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &k.qinv}};
    for (const auto& [name, bytes] : rows) {
        // kept holds each bignum until the builder's parameters are built in FromParams, and
        // clears it on release. A zero part is refused.
        kept.emplace_back(BN_bin2bn(bytes->data(), int(bytes->size()), nullptr));
        if (!kept.back() || BN_is_zero(kept.back().get()) ||
            !OSSL_PARAM_BLD_push_BN(build.get(), name, kept.back().get()))
            return {};
    }
    return FromParams("RSA", EVP_PKEY_KEYPAIR, build.get());
}

// op picks the matching init and call. out is sized to the key's size for the call, then cut to
// the length actually produced, and cleared on failure.
bool RsaRun(EVP_PKEY* key, RsaOp op, int padding, std::span<const uint8_t> in, Bytes* out) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx) return false;
    const int init = op == RsaOp::kSign      ? EVP_PKEY_sign_init(ctx.get())
                     : op == RsaOp::kEncrypt ? EVP_PKEY_encrypt_init(ctx.get())
                                             : EVP_PKEY_decrypt_init(ctx.get());
    if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0) return false;
    size_t n = size_t(EVP_PKEY_get_size(key));
    out->assign(n, 0);
    const int ok = op == RsaOp::kSign ? EVP_PKEY_sign(ctx.get(), out->data(), &n, in.data(), in.size())
                   : op == RsaOp::kEncrypt
                       ? EVP_PKEY_encrypt(ctx.get(), out->data(), &n, in.data(), in.size())
                       : EVP_PKEY_decrypt(ctx.get(), out->data(), &n, in.data(), in.size());
    if (ok <= 0) {
        out->clear();
        return false;
    }
    out->resize(n);
    return true;
}

// Padding is always PKCS#1 v1.5 here. Only a result of exactly 1 counts, so error codes below zero
// fail as a mismatch would.
bool RsaVerify(EVP_PKEY* key, std::span<const uint8_t> data, std::span<const uint8_t> signature) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

namespace {
// A number of the record's width as the key's own size: its extra leading bytes must be zero.
bool AtKeySize(EVP_PKEY* key, size_t width, std::span<const uint8_t> in, std::span<const uint8_t>* number) {
    // For example, a key of 255 bytes with width 256 and a 256-byte input requires the first byte
    // to be zero and uses the last 255. An input shorter than the key size passes through
    // unchanged.
    const int size = EVP_PKEY_get_size(key);
    if (size <= 0 || size_t(size) > width || in.size() > width) return false;
    const size_t extra = in.size() > size_t(size) ? in.size() - size_t(size) : 0;
    for (size_t i = 0; i < extra; ++i)
        if (in[i] != 0) return false;
    *number = in.subspan(extra);
    return true;
}
}  // namespace

// The result is left-padded with zeros back to width. For example, a 255-byte result at width 256
// gets one leading 00.
bool RsaRunAtWidth(EVP_PKEY* key, size_t width, RsaOp op, int padding, std::span<const uint8_t> in,
                   Bytes* out) {
    std::span<const uint8_t> number;
    if (!AtKeySize(key, width, in, &number) || !RsaRun(key, op, padding, number, out)) return false;
    if (out->size() < width) out->insert(out->begin(), width - out->size(), 0);
    return true;
}

bool RsaVerifyAtWidth(EVP_PKEY* key, size_t width, std::span<const uint8_t> data,
                      std::span<const uint8_t> signature) {
    std::span<const uint8_t> number;
    return AtKeySize(key, width, signature, &number) && RsaVerify(key, data, number);
}

// --- SM2 ---------------------------------------------------------------------------------------

Bytes Sm2Generate() {
    // Only the private scalar is returned, padded to kSm2Q bytes. Callers derive the public point
    // later with Sm2PublicPoint.
    UniquePkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    BIGNUM* raw = nullptr;
    if (!key || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw)) return {};
    UniqueSecretBn d(raw);
    return Padded(d.get(), kSm2Q);
}

// The scalar must lie in 1 to order−1. The point is written uncompressed as 04, x, y, 65 bytes in
// all.
bool Sm2PublicPoint(std::span<const uint8_t> priv, std::array<uint8_t, 65>* point) {
    if (priv.size() != kSm2Q) return false;
    UniqueGroup group(EC_GROUP_new_by_curve_name(NID_sm2));
    UniquePoint pub(group ? EC_POINT_new(group.get()) : nullptr);
    UniqueSecretBn d(BN_bin2bn(priv.data(), int(priv.size()), nullptr));
    return pub && d && !BN_is_zero(d.get()) && BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) < 0 &&
           EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, nullptr) &&
           EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, point->data(), 65,
                              nullptr) == 65;
}

// The public point is computed first because the key pair is imported with both its private and
// public parts.
UniquePkey Sm2FromPrivate(std::span<const uint8_t> priv) {
    std::array<uint8_t, 65> point;
    if (!Sm2PublicPoint(priv, &point)) return {};
    UniqueSecretBn d(BN_bin2bn(priv.data(), int(priv.size()), nullptr));
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!d || !build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return {};
    return FromParams("SM2", EVP_PKEY_KEYPAIR, build.get());
}

UniquePkey Sm2FromPublic(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    if (x.size() != kSm2Q || y.size() != kSm2Q) return {};
    // 0x04 marks the uncompressed form. x and y follow at offsets 1 and 33.
    uint8_t point[65] = {0x04};
    std::memcpy(point + 1, x.data(), kSm2Q);
    std::memcpy(point + 33, y.data(), kSm2Q);
    UniqueParamBuild build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
        return {};
    // The import decodes the point and refuses one off the curve.
    return FromParams("SM2", EVP_PKEY_PUBLIC_KEY, build.get());
}

// The 32 given bytes are passed to OpenSSL as they are. The DER signature that comes back is
// decoded, and r and s are padded into the two kSm2Q-byte halves of rs.
bool Sm2SignDigest(EVP_PKEY* key, std::span<const uint8_t> digest, std::array<uint8_t, 64>* rs) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    uint8_t der[128];
    size_t derLength = sizeof der;
    if (digest.size() != 32 || !ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), der, &derLength, digest.data(), digest.size()) <= 0)
        return false;
    const uint8_t* p = der;
    UniqueSig sig(d2i_ECDSA_SIG(nullptr, &p, long(derLength)));
    return sig && BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs->data(), int(kSm2Q)) == int(kSm2Q) &&
           BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs->data() + kSm2Q, int(kSm2Q)) == int(kSm2Q);
}

bool Sm2VerifyDigest(EVP_PKEY* key, std::span<const uint8_t> digest, std::span<const uint8_t> r,
                     std::span<const uint8_t> s) {
    if (digest.size() != 32) return false;
    UniqueSig sig(ECDSA_SIG_new());
    UniqueBignum br = Bn(r), bs = Bn(s);
    // ECDSA_SIG_set0 takes ownership of both numbers on success, which is why the wrappers release
    // them next instead of freeing them.
    if (!sig || !br || !bs || !ECDSA_SIG_set0(sig.get(), br.get(), bs.get())) return false;
    br.release();
    bs.release();
    uint8_t der[128];
    uint8_t* p = der;
    const int derLength = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (derLength <= 0 || derLength > int(sizeof der) || i2d_ECDSA_SIG(sig.get(), &p) != derLength)
        return false;
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), der, size_t(derLength), digest.data(), digest.size()) == 1;
}

// OpenSSL is first asked for the DER size, then encrypts. The DER is parsed into fixed fields, and
// its cipher part must be as long as the plain text. Empty plain text is refused.
bool Sm2Encrypt(EVP_PKEY* key, std::span<const uint8_t> plain, Sm2Cipher* out) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = 0;
    if (plain.empty() || !ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &n, plain.data(), plain.size()) <= 0)
        return false;
    Bytes der(n);
    if (EVP_PKEY_encrypt(ctx.get(), der.data(), &n, plain.data(), plain.size()) <= 0) return false;
    der.resize(n);
    return ParseSm2Der(der, out) && out->cipher.size() == plain.size();
}

// The ciphertext is rebuilt as DER, sized by a first call, then decrypted. plain is emptied on
// failure.
bool Sm2Decrypt(EVP_PKEY* key, const Sm2Cipher& in, Bytes* plain) {
    if (in.cipher.empty()) return false;
    const Bytes der = Sm2Der(in);
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    size_t n = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &n, der.data(), der.size()) <= 0)
        return false;
    plain->assign(n, 0);
    if (EVP_PKEY_decrypt(ctx.get(), plain->data(), &n, der.data(), der.size()) <= 0) {
        plain->clear();
        return false;
    }
    plain->resize(n);
    return true;
}

// own and ownTemp are private scalars of kSm2Q bytes, while peer and peerTemp are x, y points. The
// key is the KDF of V's x and y, zSponsor and zResponder, in that order. Keeping the sponsor's Z
// first on both sides is what gives both parties the same key.
bool Sm2Agree(std::span<const uint8_t> own, std::span<const uint8_t> ownTemp, std::span<const uint8_t> peer,
              std::span<const uint8_t> peerTemp, std::span<const uint8_t> zSponsor,
              std::span<const uint8_t> zResponder, size_t klen, Bytes* key) {
    UniqueGroup group(EC_GROUP_new_by_curve_name(NID_sm2));
    UniqueBnCtx ctx(BN_CTX_new());
    if (!group || !ctx || own.size() != kSm2Q || ownTemp.size() != kSm2Q) return false;
    const EC_GROUP* g = group.get();
    const BIGNUM* order = EC_GROUP_get0_order(g);
    UniqueSecretBn d(BN_bin2bn(own.data(), int(kSm2Q), nullptr));
    UniqueSecretBn r(BN_bin2bn(ownTemp.data(), int(kSm2Q), nullptr));
    UniqueSecretBn t(BN_new());
    UniqueBignum x1(BN_new()), x2(BN_new());
    UniquePoint ownR(EC_POINT_new(g)), sum(EC_POINT_new(g)), shared(EC_POINT_new(g));
    UniquePoint peerP = PointOf(g, peer, ctx.get()), peerR = PointOf(g, peerTemp, ctx.get());
    if (!d || !r || !t || !x1 || !x2 || !ownR || !sum || !shared || !peerP || !peerR) return false;
    // t = (d + x̄1 · r) mod n; V = t · (P' + x̄2 · R').
    if (!EC_POINT_mul(g, ownR.get(), r.get(), nullptr, nullptr, ctx.get()) ||
        !XBar(g, ownR.get(), x1.get(), ctx.get()) ||
        !BN_mod_mul(t.get(), x1.get(), r.get(), order, ctx.get()) ||
        !BN_mod_add(t.get(), t.get(), d.get(), order, ctx.get()) ||
        !XBar(g, peerR.get(), x2.get(), ctx.get()) ||
        !EC_POINT_mul(g, sum.get(), nullptr, peerR.get(), x2.get(), ctx.get()) ||
        !EC_POINT_add(g, sum.get(), sum.get(), peerP.get(), ctx.get()) ||
        !EC_POINT_mul(g, shared.get(), nullptr, sum.get(), t.get(), ctx.get()) ||
        EC_POINT_is_at_infinity(g, shared.get()))
        return false;
    // The shared point's coordinates are padded to kSm2Q bytes each before joining the Z values.
    UniqueBignum vx(BN_new()), vy(BN_new());
    if (!vx || !vy || !EC_POINT_get_affine_coordinates(g, shared.get(), vx.get(), vy.get(), ctx.get()))
        return false;
    ByteWriter w;
    w.WriteBytes(Padded(vx.get(), kSm2Q));
    w.WriteBytes(Padded(vy.get(), kSm2Q));
    w.WriteBytes(zSponsor);
    w.WriteBytes(zResponder);
    Bytes z = w.Take();
    const bool ok = Sm3Kdf(z, klen, key);
    // z holds the shared point's coordinates, so it is wiped before it is freed.
    OPENSSL_cleanse(z.data(), z.size());
    return ok;
}

// SM3 over the id's bit length (u16 big-endian), the id, the curve's a and b, the base point and
// the public key. The key must lie on the curve.
bool Sm2Z(std::span<const uint8_t> x, std::span<const uint8_t> y, std::span<const uint8_t> id,
          uint8_t z[32]) {
    // The id may be at most 0x1FFF bytes so that its bit length fits in 16 bits: 8191 × 8 = 65528.
    // For example, a 16-byte id is written as 00 80.
    if (id.size() > 0x1FFF || x.size() != kSm2Q || y.size() != kSm2Q) return false;
    UniqueGroup group(EC_GROUP_new_by_curve_name(NID_sm2));
    UniqueBignum a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
    Bytes xy(x.begin(), x.end());
    xy.insert(xy.end(), y.begin(), y.end());
    // PointOf is called only to refuse an off-curve key; the point itself is discarded.
    if (!group || !a || !b || !gx || !gy || !PointOf(group.get(), xy, nullptr) ||
        !EC_GROUP_get_curve(group.get(), nullptr, a.get(), b.get(), nullptr) ||
        !EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(),
                                         gy.get(), nullptr))
        return false;
    ByteWriter w;
    w.WriteU16Be(uint16_t(id.size() * 8));
    w.WriteBytes(id);
    // The curve's a and b and the base point's x and y are each padded to kSm2Q bytes, followed by
    // the key's x and y.
    for (const BIGNUM* n : {a.get(), b.get(), gx.get(), gy.get()}) w.WriteBytes(Padded(n, kSm2Q));
    w.WriteBytes(x);
    w.WriteBytes(y);
    const Bytes input = w.Take();
    unsigned int n = 0;
    return EVP_Digest(input.data(), input.size(), z, &n, EVP_sm3(), nullptr) && n == 32;
}

}  // namespace nqx::vtoken::gm
