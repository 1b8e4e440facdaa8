/*
 * Gives key objects the defaults of their algorithm, sorts algorithm IDs into kinds, and finds the
 * RSA public half of a key, either from the key's own DER bytes or from the token container. The
 * destructor returns any token session and device a key object holds through the bound SKF
 * library. RsaPublicEncryptOnToken builds the padded block in software and leaves only the raw
 * public-key operation to the device.
 */
#include "key_object.h"

#include <cstring>

#include "alg_table.h"
#include "provider_ready.h"
#include "rsa_codec.h"

namespace nqx::csp {

KeyObject::~KeyObject() {
    // A key with neither handle returns at once, without binding the SKF library; when no library
    // is bound, the handles are left as they are. The session is closed before its device is
    // disconnected.
    if (!tokenSession && !tokenDevice) return;
    if (const SkfApi* api = BoundSkfApi()) {
        if (tokenSession) api->SKF_CloseHandle(tokenSession);
        if (tokenDevice) api->SKF_DisConnectDev(tokenDevice);
    }
}

bool IsSessionKeyAlg(ALG_ID alg) {
    switch (alg) {
        case CALG_DES:
        case CALG_3DES:
        case CALG_RC2:
        case CALG_RC4:
        case CALG_NQX_SM1:
        case CALG_NQX_SSF33:
        case CALG_NQX_SM4:
            return true;
        default:
            return false;
    }
}

size_t SessionKeyLength(ALG_ID alg) {
    if (!IsSessionKeyAlg(alg)) return 0;
    // RC2, RC4, SM1, SSF33 and SM4 all fall to 16 bytes; for example, CALG_RC2 gives 16, not the 8
    // of its block.
    return alg == CALG_DES ? 8 : alg == CALG_3DES ? 24 : 16;
}

bool IsRsaAlg(ALG_ID alg) {
    return alg == CALG_RSA_KEYX || alg == CALG_RSA_SIGN;
}

bool IsKeyPairAlg(ALG_ID alg) {
    return IsRsaAlg(alg) || alg == CALG_NQX_SM2_SIGN || alg == CALG_NQX_SM2_KEYX;
}

bool IsSignatureKind(ALG_ID alg) {
    return alg == AT_SIGNATURE || alg == CALG_RSA_SIGN || alg == CALG_NQX_SM2_SIGN;
}

bool IsExchangeRsa(ALG_ID alg) {
    return alg == AT_KEYEXCHANGE || alg == CALG_RSA_KEYX;
}

std::shared_ptr<KeyObject> NewKeyObject(ALG_ID alg) {
    auto key = std::make_shared<KeyObject>();
    // Every algorithm starts with PKCS5 padding; only the block ciphers below also get a block
    // size and CBC mode.
    key->padding = PKCS5_PADDING;
    switch (alg) {
        // The key-spec values are mapped onto their RSA algorithms, so algId never holds
        // AT_KEYEXCHANGE or AT_SIGNATURE.
        case AT_KEYEXCHANGE:
            alg = CALG_RSA_KEYX;
            [[fallthrough]];
        case CALG_RSA_KEYX:
        case CALG_RSA_SIGN:
        case CALG_NQX_SM2_SIGN:
        case CALG_NQX_SM2_KEYX:
            key->bits = 1024;
            break;
        case AT_SIGNATURE:
            alg = CALG_RSA_SIGN;
            key->bits = 1024;
            break;
        case CALG_DES:
        case CALG_3DES:
        case CALG_RC2:
            key->bits = 64;
            key->blockBytes = 8;
            key->mode = kModeCbc;
            break;
        case CALG_NQX_SM1:
        case CALG_NQX_SSF33:
        case CALG_NQX_SM4:
            key->bits = 128;
            key->blockBytes = 16;
            key->mode = kModeCbc;
            break;
        case CALG_RC4:
            // RC4 keeps the struct's default bits, block size and mode.
            break;
        default:
            ::SetLastError(DWORD(NTE_BAD_ALGID));
            return nullptr;
    }
    key->algId = alg;
    return key;
}

bool KeyPublicBlob(const SkfApi& api, const KeyObject& key, SkfHandle container, RSAPUBLICKEYBLOB* blob) {
    // Key bytes, when present, win over the token: they are parsed as DER (private or public as
    // isPrivate says) and converted to the SKF blob layout.
    if (!key.keyBytes.empty()) {
        UniquePkey pkey = RsaFromDer(key.keyBytes.span(), key.isPrivate);
        if (!pkey || !RsaToSkfPublic(pkey.get(), blob)) return false;
        // An imported key keeps the bit length its blob gave: a modulus with leading zero bits
        // still spans bits / 8 bytes, and counting its significant bits would cut its top byte.
        if (key.bits > blob->BitLen && key.bits <= sizeof blob->Modulus * 8) blob->BitLen = key.bits;
        return true;
    }
    // Without its own bytes the key needs an open container; a signature-kind key reads the
    // signature pair, any other reads the exchange pair.
    return container && ReadTokenPublicKey(api, container, IsSignatureKind(key.algId), blob);
}

SkfResult RsaPublicEncryptOnToken(const SkfApi& api, SkfHandle device, RSAPUBLICKEYBLOB& pub,
                                  std::span<const uint8_t> data, std::vector<uint8_t>* out) {
    const size_t k = pub.BitLen / 8;
    // k must be 64 to 256 bytes (512- to 2048-bit moduli), and the data must leave 11 bytes for
    // the header and at least 8 padding bytes; for example, k = 128 takes at most 117 data bytes.
    if (k < 64 || k > 256 || data.size() + 11 > k) return SAR_INDATALENERR;
    SecretBytes block(k);
    block[0] = 0x00;
    block[1] = 0x02;
    // For k = 128 and 16 data bytes, padLength = 128 - 16 - 3 = 109, so the data starts at offset
    // 112.
    const size_t padLength = k - data.size() - 3;
    SkfResult rc = api.SKF_GenRandom(device, block.data() + 2, uint32_t(padLength));
    if (rc != SAR_OK) return rc;
    // The padding must hold no zero byte, because the 0x00 after it marks where the data begins;
    // zeros from the token are replaced by 0xFF.
    for (size_t i = 2; i < 2 + padLength; ++i)
        if (block[i] == 0) block[i] = 0xFF;
    block[2 + padLength] = 0x00;
    if (!data.empty()) std::memcpy(block.data() + 3 + padLength, data.data(), data.size());
    // 512 bytes is the room given to the device; a larger reported length is treated as failure.
    out->assign(512, 0);
    uint32_t outLength = 512;
    rc = api.SKF_ExtRSAPubKeyOperation(device, &pub, block.data(), uint32_t(k), out->data(), &outLength);
    if (rc != SAR_OK) return rc;
    if (outLength > 512) return SAR_FAIL;
    out->resize(outLength);
    // Numbers shorter than the modulus are right-aligned.
    if (out->size() < k) out->insert(out->begin(), k - out->size(), 0);
    return out->size() == k ? SAR_OK : SAR_FAIL;
}

}  // namespace nqx::csp
