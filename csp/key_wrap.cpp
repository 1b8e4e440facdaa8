/*
 * Wraps and unwraps RC2 and triple-DES content keys under a key of the same algorithm, in two CBC
 * passes. The inner pass encrypts the content key, its padding and an 8-byte SHA-1 check value
 * under a random IV. The outer pass then reverses the whole buffer, that IV included, and encrypts
 * it under a fixed IV. Unwrapping undoes these steps in reverse order and accepts the key only
 * when the check value and the layout agree.
 */
#include "key_wrap.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "soft_cipher.h"
#include "token_access.h"

namespace nqx::csp {

namespace {

constexpr uint8_t kWrapIv[8] = {0x4A, 0xDD, 0xA2, 0x2C, 0x79, 0xE8, 0x21, 0x05};

// The check value is the first 8 bytes of the SHA-1 digest of the padded key.
bool CheckValue(const uint8_t* data, size_t length, uint8_t icv[8]) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data, length, digest, &n, EVP_sha1(), nullptr) != 1) return false;
    std::memcpy(icv, digest, 8);
    return true;
}

size_t PaddedLength(ALG_ID alg, size_t cekLength) {
    // RC2 puts a length byte first and pads to whole 8-byte blocks, so a 16-byte key gives (16 + 1
    // + 7) / 8 * 8 = 24; triple-DES keys are already 24 bytes and go unpadded.
    return alg == CALG_RC2 ? (cekLength + 1 + 7) / 8 * 8 : cekLength;
}

bool KekFits(ALG_ID alg, const SecretBytes& kek) {
    return (alg == CALG_RC2 && kek.size() == 16) || (alg == CALG_3DES && kek.size() == 24);
}

}  // namespace

size_t WrappedLength(ALG_ID alg, size_t cekLength) {
    // The 16 bytes are the IV and the check value; both a 16-byte RC2 key and a 24-byte triple-DES
    // key wrap to 40 bytes.
    return PaddedLength(alg, cekLength) + 16;
}

DWORD WrapSymmetricKey(const SkfApi& api, ALG_ID alg, const SecretBytes& kek, const SecretBytes& cek,
                       std::vector<uint8_t>* wrapped) {
    if (!KekFits(alg, kek) || cek.empty() || cek.size() > 255 || (alg == CALG_3DES && cek.size() != 24))
        return DWORD(NTE_BAD_KEY);
    const size_t padded = PaddedLength(alg, cek.size());
    SecretBytes temp(8 + padded + 8);  // IV, LCEKPAD, ICV
    uint8_t* lcekpad = temp.data() + 8;
    size_t filled = 0;
    if (alg == CALG_RC2) lcekpad[filled++] = uint8_t(cek.size());
    std::memcpy(lcekpad + filled, cek.data(), cek.size());
    filled += cek.size();
    if (filled < padded) {
        if (const SkfResult rc = GenTokenRandom(api, lcekpad + filled, uint32_t(padded - filled));
            rc != SAR_OK)
            return rc;
    }
    if (const SkfResult rc = GenTokenRandom(api, temp.data(), 8); rc != SAR_OK) return rc;
    if (!CheckValue(lcekpad, padded, lcekpad + padded)) return DWORD(NTE_FAIL);
    uint8_t iv[8];
    std::memcpy(iv, temp.data(), 8);
    // The first pass runs in place over the padded key and the check value; the IV bytes at the
    // front stay in the clear until the second pass.
    if (!SoftCbc(alg, kek.data(), kek.size(), iv, true, lcekpad, padded + 8)) return DWORD(NTE_FAIL);
    // The reversal makes the IV the last block, so the second pass covers it as well.
    std::reverse(temp.data(), temp.data() + temp.size());
    if (!SoftCbc(alg, kek.data(), kek.size(), kWrapIv, true, temp.data(), temp.size()))
        return DWORD(NTE_FAIL);
    wrapped->assign(temp.data(), temp.data() + temp.size());
    return 0;
}

bool UnwrapSymmetricKey(ALG_ID alg, const SecretBytes& kek, std::span<const uint8_t> wrapped,
                        SecretBytes* cek) {
    if (!KekFits(alg, kek) || wrapped.size() < 24 || wrapped.size() % 8 != 0 || wrapped.size() > 512)
        return false;
    SecretBytes temp(wrapped.data(), wrapped.size());
    if (!SoftCbc(alg, kek.data(), kek.size(), kWrapIv, false, temp.data(), temp.size())) return false;
    std::reverse(temp.data(), temp.data() + temp.size());
    uint8_t iv[8];
    std::memcpy(iv, temp.data(), 8);
    uint8_t* lcekpad = temp.data() + 8;
    // The first 8 bytes are the IV and the last 8 the check value, so 40 wrapped bytes give 24
    // padded bytes.
    const size_t padded = temp.size() - 16;
    if (!SoftCbc(alg, kek.data(), kek.size(), iv, false, lcekpad, padded + 8)) return false;
    uint8_t icv[8];
    if (!CheckValue(lcekpad, padded, icv) || CRYPTO_memcmp(icv, lcekpad + padded, 8) != 0) return false;
    if (alg == CALG_RC2) {
        const size_t n = lcekpad[0];
        // The length byte must be non-zero and must fit, and the padding after it must be shorter
        // than one block.
        if (n == 0 || n + 1 > padded || padded - (n + 1) >= 8) return false;
        cek->Assign(lcekpad + 1, n);
    } else {
        if (padded != 24) return false;
        cek->Assign(lcekpad, 24);
    }
    return true;
}

}  // namespace nqx::csp
