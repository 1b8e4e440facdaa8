// SM2 key pairs in containers: generation, signing a digest, and the public key's export.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr uint32_t kSm2Bits = 256;
constexpr size_t kQ = 32;
constexpr size_t kDigest = 32;
constexpr uint8_t kTypeEcc = 2;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The public point of a stored private scalar: 04 || X || Y.
bool PublicPoint(const Bytes& priv, uint8_t point[65]) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
    EC_POINT* pub = group ? EC_POINT_new(group) : nullptr;
    BIGNUM* d = BN_bin2bn(priv.data(), int(priv.size()), nullptr);
    const bool ok = pub && d && EC_POINT_mul(group, pub, d, nullptr, nullptr, nullptr) &&
                    EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, point, 65, nullptr) == 65;
    BN_clear_free(d);
    EC_POINT_free(pub);
    EC_GROUP_free(group);
    return ok;
}

Pkey KeyFromPrivate(const Bytes& priv) {
    uint8_t point[65];
    if (!PublicPoint(priv, point)) return nullptr;
    BIGNUM* d = BN_bin2bn(priv.data(), int(priv.size()), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    if (d && build && OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, d) &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr) {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
        if (ctx && EVP_PKEY_fromdata_init(ctx.get()) > 0)
            EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params);
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_clear_free(d);
    return Pkey(key);
}

}  // namespace

// app, cont, bit length (u32): only 256-bit SM2.
ContainerObject* GmToken::KeyContainer(ByteReader& r, bool needUser, FamilyAnswer* answer) {
    std::span<const uint8_t> id, cont;
    if (!r.ReadBytes(2, &id) || !r.ReadBytes(2, &cont)) {
        *answer = Sw(sw::kInDataLen);
        return nullptr;
    }
    AppObject* app = OpenApp(id, answer);
    if (!app) return nullptr;
    AppObject* owner = nullptr;
    ContainerObject* container = model_.ContainerById(cont, &owner);
    if (!container || owner != app) {
        *answer = Sw(sw::kNotFound);
        return nullptr;
    }
    if (needUser && !SessionOf(*app).user) {
        *answer = Sw(sw::kUserNotLoggedIn);
        return nullptr;
    }
    return container;
}

FamilyAnswer GmToken::GenEccKeyPair(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    uint32_t bits = 0;
    if (!r.ReadU32Le(&bits) || !r.empty()) return Sw(sw::kInDataLen);
    if (bits != kSm2Bits) return Sw(sw::kInvalidParam);
    if (request.le != 2 * kQ) return Sw(sw::kWrongLength);
    // A container holds keys of one kind.
    if (container->Type() != 0 && container->Type() != kTypeEcc) return Sw(sw::kInvalidParam);
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    Pkey key(raw);
    BIGNUM* d = nullptr;
    if (!key || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d)) return Sw(0x6F00);
    Bytes priv(kQ);
    BN_bn2binpad(d, priv.data(), int(kQ));
    BN_clear_free(d);
    uint8_t point[65];
    if (!PublicPoint(priv, point)) return Sw(0x6F00);
    container->keys[1] = {kTypeEcc, std::move(priv)};
    Save();
    return Sw(sw::kOk, Bytes(point + 1, point + 65));
}

// Signs a 32-byte digest (the caller has already folded in Z) with the signature key.
FamilyAnswer GmToken::EccSign(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    std::span<const uint8_t> digest;
    if (!r.ReadBytes(r.remaining(), &digest) || digest.size() != kDigest) return Sw(sw::kInDataLen);
    if (container->keys[1].kind != kTypeEcc) return Sw(sw::kNotFound);
    Pkey key = KeyFromPrivate(container->keys[1].privateDer);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
    uint8_t der[128];
    size_t derLength = sizeof der;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), der, &derLength, digest.data(), digest.size()) <= 0)
        return Sw(0x6F00);
    const uint8_t* p = der;
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, long(derLength)));
    if (!sig) return Sw(0x6F00);
    ByteWriter w;
    w.WriteU32Le(kSm2Bits);
    for (const BIGNUM* n : {ECDSA_SIG_get0_r(sig.get()), ECDSA_SIG_get0_s(sig.get())}) {
        uint8_t field[kQ];
        BN_bn2binpad(n, field, int(kQ));
        w.WriteBytes(field, kQ);
    }
    return Sw(sw::kOk, w.Take());
}

// A container without the key answers "not found" rather than an empty record.
FamilyAnswer GmToken::ExportPublicKey(const FamilyRequest& request) {
    if (request.p1 > 1 || request.p2 != 0) return Sw(sw::kWrongP1P2);
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, false, &answer);
    if (!container) return answer;
    if (!r.empty()) return Sw(sw::kInDataLen);
    const KeyPair& pair = container->keys[request.p1];
    if (pair.kind != kTypeEcc) return Sw(sw::kNotFound);
    uint8_t point[65];
    if (!PublicPoint(pair.privateDer, point)) return Sw(0x6F00);
    ByteWriter w;
    w.WriteU32Le(kSm2Bits);
    w.WriteBytes(point + 1, 2 * kQ);
    return Sw(sw::kOk, w.Take());
}

}  // namespace nqx::vtoken::gm
