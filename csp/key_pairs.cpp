/*
 * Creates key pairs in the provider's token container and imports RSA exchange pairs into it. An
 * imported exchange pair travels encrypted under a fresh random SM4 key, and that SM4 key is
 * encrypted under the container's signature public key, which EnsureSignaturePair generates when
 * the container has none. GenerateKeyPair chooses a path by algorithm: SM2 exchange keys stay in
 * OpenSSL, exchange RSA is generated outside the container and then imported, and signature RSA
 * and SM2 are generated inside the container, with only their public parts kept in the key object.
 */
#include "key_pairs.h"

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "alg_table.h"
#include "key_object.h"
#include "rsa_codec.h"

namespace nqx::csp {

namespace {

// Passed to SKF_ImportRSAKeyPair as the algorithm of the encrypted private key, which Sm4EcbPkcs5
// encrypts with SM4 in ECB mode.
constexpr uint32_t kSm4Ecb = 0x401;

bool Sm4EcbPkcs5(const uint8_t key[16], std::span<const uint8_t> in, std::vector<uint8_t>* out) {
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    // PKCS #5 padding adds 1 to 16 bytes, so in.size() + 16 always fits; for example, 600 bytes of
    // input come out as 608.
    out->assign(in.size() + 16, 0);
    int n = 0;
    int tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out->data(), &n, in.data(), int(in.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out->data() + n, &tail) != 1)
        return false;
    out->resize(size_t(n + tail));
    return true;
}

DWORD EnsureSignaturePair(const ProviderCall& call, TokenSession& session, RSAPUBLICKEYBLOB* pub) {
    const SkfApi& api = *call.api;
    // An existing signature pair is reused as it is; only a container without one gets a new pair.
    if (ReadTokenPublicKey(api, session.container, true, pub)) return 0;
    if (VerifyContainerPin(api, session.application) != SAR_OK) return DWORD(NTE_FAIL);
    *pub = RSAPUBLICKEYBLOB{};
    // A new signature pair is always 1024 bits, whatever size the exchange pair has.
    if (api.SKF_GenRSAKeyPair(session.container, 1024, pub) != SAR_OK) return DWORD(NTE_FAIL);
    if (auto context = FindContainerContext(call)) {
        // The container context records that a signature pair now exists and that it is
        // exportable.
        context->keyPairFlags |= 2;
        context->signatureGenFlags = CRYPT_EXPORTABLE;
    }
    return 0;
}

}  // namespace

DWORD ImportExchangeKeyPair(const ProviderCall& call, TokenSession& session, std::span<const uint8_t> der) {
    const SkfApi& api = *call.api;
    // The caller's session is reused when its container is already open; otherwise it is opened
    // here and stays open in the caller's session.
    if (!session.container) {
        if (OpenKeyContainer(api, call.context->container, Want::Container, &session) != 0)
            return DWORD(NTE_FAIL);
    }
    SecretBytes wrapKey(16);
    // The SM4 key comes from the token's random generator and lives only in SecretBytes.
    if (api.SKF_GenRandom(session.device, wrapKey.data(), 16) != SAR_OK) return DWORD(NTE_FAIL);
    std::vector<uint8_t> encrypted;
    if (!Sm4EcbPkcs5(wrapKey.data(), der, &encrypted)) return DWORD(NTE_FAIL);
    RSAPUBLICKEYBLOB signaturePub{};
    // The signature pair has to exist before the SM4 key can be encrypted to it, and creating it
    // may itself need the PIN.
    if (const DWORD rc = EnsureSignaturePair(call, session, &signaturePub); rc != 0) return rc;
    std::vector<uint8_t> wrapped;
    if (RsaPublicEncryptOnToken(api, session.device, signaturePub, wrapKey.span(), &wrapped) != SAR_OK)
        return DWORD(NTE_FAIL);
    // The PIN is verified again just before the import, after the token operations above.
    if (VerifyContainerPin(api, session.application) != SAR_OK) return DWORD(NTE_FAIL);
    const SkfResult rc =
        api.SKF_ImportRSAKeyPair(session.container, kSm4Ecb, wrapped.data(), uint32_t(wrapped.size()),
                                 encrypted.data(), uint32_t(encrypted.size()));
    OPENSSL_cleanse(encrypted.data(), encrypted.size());
    return rc;
}

DWORD GenerateKeyPair(const ProviderCall& call, KeyObject& key, DWORD bits) {
    const SkfApi& api = *call.api;
    // SM2 exchange keys are generated in software and never touch the token or the container.
    if (key.algId == CALG_NQX_SM2_KEYX) {
        key.sm2.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
        if (!key.sm2) return DWORD(NTE_FAIL);
        key.bits = 256;
        return 0;
    }
    TokenSession session(api);
    if (OpenKeyContainer(api, call.context->container, Want::Container, &session) != 0)
        return DWORD(NTE_FAIL);
    switch (key.algId) {
        case CALG_RSA_KEYX: {
            RSAPRIVATEKEYBLOB pri{};
            const SkfResult generated = api.SKF_GenExtRSAKey(session.device, bits, &pri);
            // Conversion is attempted only when generation succeeded, and the raw private blob is
            // wiped on both paths before anything else can return.
            UniquePkey pkey = generated == SAR_OK ? RsaFromSkfPrivate(pri) : UniquePkey();
            OPENSSL_cleanse(&pri, sizeof pri);
            SecretBytes der;
            if (!pkey || !RsaToDer(pkey.get(), true, &der)) return DWORD(NTE_FAIL);
            // The new pair must be in the container before the key object takes its DER private
            // key; on failure the key object is left as it was.
            if (ImportExchangeKeyPair(call, session, der.span()) != 0) return DWORD(NTE_FAIL);
            key.bits = DWORD(RsaBits(pkey.get()));
            key.keyBytes = std::move(der);
            key.keyLength = DWORD(key.keyBytes.size());
            key.isPrivate = true;
            return 0;
        }
        case CALG_RSA_SIGN: {
            if (VerifyContainerPin(api, session.application) != SAR_OK) return DWORD(NTE_FAIL);
            RSAPUBLICKEYBLOB pub{};
            if (api.SKF_GenRSAKeyPair(session.container, bits, &pub) != SAR_OK) return DWORD(NTE_FAIL);
            UniquePkey pkey = RsaFromSkfPublic(pub);
            SecretBytes der;
            if (!pkey || !RsaToDer(pkey.get(), false, &der)) return DWORD(NTE_FAIL);
            // The bit length comes from the token's blob, and only the public DER is kept: the
            // private half stays in the container.
            key.bits = pub.BitLen;
            key.keyBytes = std::move(der);
            key.keyLength = DWORD(key.keyBytes.size());
            return 0;
        }
        case CALG_NQX_SM2_SIGN: {
            uint32_t retry = 0;
            if (api.SKF_VerifyPIN(session.application, kUserPin, "", &retry) != SAR_OK)
                return DWORD(NTE_FAIL);
            ECCPUBLICKEYBLOB pub{};
            if (api.SKF_GenECCKeyPair(session.container, kSm2SignatureAlg, &pub) != SAR_OK)
                return DWORD(NTE_FAIL);
            // The token puts each coordinate right-aligned in a 64-byte field, so the last n bytes
            // are taken; bits over 256 are rejected.
            const size_t n = bits / 8;
            if (n == 0 || n > 32) return DWORD(NTE_FAIL);
            // The layout is 0x30, the length, 0x02, 2n, then X and Y; for bits = 256, n = 32, so
            // there are 68 bytes, with bytes[1] = 66 and bytes[3] = 64.
            SecretBytes bytes(4 + 2 * n);
            bytes[0] = 0x30;
            bytes[1] = uint8_t(2 * n + 2);
            bytes[2] = 0x02;
            bytes[3] = uint8_t(2 * n);
            std::memcpy(bytes.data() + 4, pub.XCoordinate + 64 - n, n);
            std::memcpy(bytes.data() + 4 + n, pub.YCoordinate + 64 - n, n);
            key.bits = bits;
            key.keyBytes = std::move(bytes);
            key.keyLength = DWORD(key.keyBytes.size());
            return 0;
        }
        default:
            return DWORD(NTE_BAD_ALGID);
    }
}

}  // namespace nqx::csp
