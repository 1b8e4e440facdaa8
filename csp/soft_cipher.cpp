/*
 * Runs DES, triple-DES, RC2 and RC4 in software through OpenSSL's EVP interface, in place on the
 * caller's buffer. BlockCipher maps an algorithm id and mode to an EVP cipher. RunCipher then does
 * one whole-buffer pass with padding off, so block lengths must be exact multiples of the block.
 * SoftBlockCrypt carries CBC chaining between calls in the key object's iv, while SoftRc4 keeps a
 * live RC4 context in the key object until a final call. SoftCbc is a one-shot pass with a key and
 * IV supplied by the caller.
 */
#include "soft_cipher.h"

#include <openssl/evp.h>

#include <cstring>

#include "alg_table.h"

namespace nqx::csp {

namespace {

const EVP_CIPHER* BlockCipher(ALG_ID alg, bool cbc) {
    switch (alg) {
        case CALG_DES:
            return cbc ? EVP_des_cbc() : EVP_des_ecb();
        case CALG_3DES:
            return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
        case CALG_RC2:
            return cbc ? EVP_rc2_cbc() : EVP_rc2_ecb();
        default:
            return nullptr;
    }
}

// Lengths above INT32_MAX are refused because EVP takes an int length. RC2 gets its key length and
// effective key bits set before the key is applied; every other cipher must be given exactly its
// fixed key length. Success also requires EVP to have written exactly length bytes.
bool RunCipher(const EVP_CIPHER* cipher, ALG_ID alg, const uint8_t* key, size_t keyLength, int effectiveBits,
               const uint8_t* iv, bool encrypt, uint8_t* data, size_t length) {
    if (!cipher || length > size_t(INT32_MAX)) return false;
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    if (alg == CALG_RC2) {
        if (EVP_CIPHER_CTX_set_key_length(ctx.get(), int(keyLength)) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_RC2_KEY_BITS, effectiveBits, nullptr) != 1)
            return false;
    } else if (size_t(EVP_CIPHER_get_key_length(cipher)) != keyLength) {
        return false;
    }
    int n = 0;
    return EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), data, &n, data, int(length)) == 1 && size_t(n) == length;
}

}  // namespace

bool IsSoftBlockCipher(ALG_ID alg) {
    return alg == CALG_DES || alg == CALG_3DES || alg == CALG_RC2;
}

bool IsTokenBlockCipher(ALG_ID alg) {
    return alg == CALG_NQX_SM1 || alg == CALG_NQX_SSF33 || alg == CALG_NQX_SM4;
}

bool SoftBlockCrypt(KeyObject& key, bool encrypt, uint8_t* data, size_t length) {
    const size_t block = key.blockBytes;
    // A zero block size rejects key objects without one, and a zero length succeeds with nothing
    // done.
    if (block == 0 || length % block != 0) return false;
    if (length == 0) return true;
    const bool cbc = key.mode == kModeCbc;
    uint8_t nextIv[32] = {};
    // When decrypting, the next IV is the last ciphertext block, so it must be saved before the
    // in-place pass overwrites it. With 24 bytes and 8-byte blocks, bytes 16 to 23 are saved.
    if (cbc && !encrypt) std::memcpy(nextIv, data + length - block, block);
    if (!RunCipher(BlockCipher(key.algId, cbc), key.algId, key.keyBytes.data(), key.keyBytes.size(),
                   int(key.keyBytes.size() * 8), cbc ? key.iv.data() : nullptr, encrypt, data, length))
        return false;
    if (cbc) {
        // When encrypting, the last output block is the next IV, so it is read after the pass.
        if (encrypt) std::memcpy(nextIv, data + length - block, block);
        std::memcpy(key.iv.data(), nextIv, block);
    }
    return true;
}

bool SoftRc4(KeyObject& key, uint8_t* data, size_t length, bool final) {
    if (length > size_t(INT32_MAX)) return false;
    if (!key.rc4) {
        UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
        if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_rc4(), nullptr, nullptr, nullptr, 1) != 1 ||
            EVP_CIPHER_CTX_set_key_length(ctx.get(), int(key.keyBytes.size())) != 1 ||
            EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.keyBytes.data(), nullptr, 1) != 1)
            return false;
        key.rc4 = std::move(ctx);
    }
    int n = 0;
    const bool ok = length == 0 || EVP_CipherUpdate(key.rc4.get(), data, &n, data, int(length)) == 1;
    // A failure also drops the context, so the next call starts the keystream again from the key.
    if (final || !ok) key.rc4.reset();
    return ok;
}

bool SoftCbc(ALG_ID alg, const uint8_t* key, size_t keyLength, const uint8_t* iv, bool encrypt, uint8_t* data,
             size_t length) {
    // The RC2 effective bit count is the full key length in bits.
    return RunCipher(BlockCipher(alg, true), alg, key, keyLength, int(keyLength * 8), iv, encrypt, data,
                     length);
}

}  // namespace nqx::csp
