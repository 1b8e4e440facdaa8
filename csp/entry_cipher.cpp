// Encryption, decryption and random bytes. Plaintext is never written to the log.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "alg_table.h"
#include "csp_interface.h"
#include "csp_log.h"
#include "hash_object.h"
#include "key_object.h"
#include "soft_cipher.h"

namespace nqx::csp {

namespace {

// Turns a handle value into a pointer only for the %p fields of the log lines.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

// ECB selects the first code of each pair, and CBC or no mode selects the second; any algorithm
// other than the two named falls to the last pair.
uint32_t TokenCipherAlg(const KeyObject& key) {
    const bool ecb = key.mode == kModeEcb;
    switch (key.algId) {
        case CALG_NQX_SM1:
            return ecb ? 0x101 : 0x102;
        case CALG_NQX_SSF33:
            return ecb ? 0x201 : 0x202;
        default:
            return ecb ? 0x401 : 0x402;
    }
}

bool IsBlockCipher(ALG_ID alg) {
    return IsSoftBlockCipher(alg) || IsTokenBlockCipher(alg);
}

// Closes the cipher handle before disconnecting its device, and clears both fields so a second
// call does nothing.
void CloseTokenSession(const SkfApi& api, KeyObject& key) {
    if (key.tokenSession) api.SKF_CloseHandle(key.tokenSession);
    if (key.tokenDevice) api.SKF_DisConnectDev(key.tokenDevice);
    key.tokenSession = key.tokenDevice = nullptr;
}

// One update of an SM1/SSF33/SM4 message on the token; the session opens on the first call.
DWORD TokenCrypt(const ProviderCall& call, KeyObject& key, bool encrypt, bool final, SecretBytes& work,
                 BYTE* out, DWORD capacity, DWORD* outLength) {
    const SkfApi& api = *call.api;
    TokenSession session(api);
    // A new session opens when none is open or when the open one runs the other way:
    // tokenSessionDecrypts equal to encrypt means a decrypting session meets an encrypt call, or
    // the reverse.
    if (!key.tokenSession || key.tokenSessionDecrypts == encrypt) {
        CloseTokenSession(api, key);
        if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session);
            rc != 0)
            return rc;
        SkfHandle handle = nullptr;
        // The session key is set on the device connected just now; a failure here returns the
        // token's code with no session stored on the key.
        SkfResult rc = api.SKF_SetSymmKey(session.device, key.keyBytes.data(), TokenCipherAlg(key), &handle);
        if (rc != SAR_OK) return rc;
        BLOCKCIPHERPARAM param{};
        // Only CBC passes an IV, of blockBytes bytes; ECB leaves the zeroed parameter.
        if (key.mode == kModeCbc) {
            std::memcpy(param.IV, key.iv.data(), sizeof param.IV);
            param.IVLen = key.blockBytes;
        }
        rc = encrypt ? api.SKF_EncryptInit(handle, param) : api.SKF_DecryptInit(handle, param);
        if (rc != SAR_OK) {
            api.SKF_CloseHandle(handle);
            return rc;
        }
        key.tokenSession = handle;
        key.tokenSessionDecrypts = !encrypt;
        // The device moves into the key and session.device is left null, so the connection lives
        // as long as the cipher session needs it.
        key.tokenDevice = std::exchange(session.device, nullptr);
    }
    // The token's answer is taken only as far as the caller's buffer reaches.
    SecretBytes answer(work.size() + 2 * key.blockBytes);
    uint32_t answerLength = uint32_t(answer.size());
    const SkfResult rc = encrypt ? api.SKF_EncryptUpdate(key.tokenSession, work.data(), uint32_t(work.size()),
                                                         answer.data(), &answerLength)
                                 : api.SKF_DecryptUpdate(key.tokenSession, work.data(), uint32_t(work.size()),
                                                         answer.data(), &answerLength);
    // Any failure, or an answer longer than the buffer or the caller's capacity, drops the
    // session; a decrypt also resets its IV so the next message starts from the initial one.
    if (rc != SAR_OK || answerLength > answer.size() || answerLength > capacity) {
        CloseTokenSession(api, key);
        if (!encrypt) key.iv = key.initialIv;
        return rc != SAR_OK ? rc : DWORD(NTE_BAD_LEN);
    }
    std::memcpy(out, answer.data(), answerLength);
    *outLength = answerLength;
    // The final update ends the token session, so the next message opens a fresh one.
    if (final) CloseTokenSession(api, key);
    return 0;
}

DWORD RsaEncrypt(const ProviderCall& call, KeyObject& key, SecretBytes& work, DWORD k, BYTE* out) {
    const SkfApi& api = *call.api;
    TokenSession session(api);
    if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session); rc != 0)
        return rc;
    if (const SkfResult pin = VerifyContainerPin(api, session.application); pin != SAR_OK) return pin;
    RSAPUBLICKEYBLOB pub{};
    if (!KeyPublicBlob(api, key, session.container, &pub)) return DWORD(NTE_BAD_KEY);
    // The token's public key must have exactly the k bytes the output layout was sized for.
    if (pub.BitLen / 8 != k) return DWORD(NTE_BAD_KEY);
    // Each k-byte block carries at most k-11 plaintext bytes, leaving 11 for padding; e.g. k=128
    // gives 117-byte chunks, so 200 bytes make 2 blocks.
    const size_t chunk = k - 11;
    size_t chunks = (work.size() + chunk - 1) / chunk;
    // Empty input still gives one block with no data, matching the one-block length Encrypt
    // reported.
    if (chunks == 0) chunks = 1;
    for (size_t i = 0; i < chunks; ++i) {
        const size_t from = i * chunk;
        const size_t n = std::min(chunk, work.size() - std::min(work.size(), from));
        std::vector<uint8_t> block;
        const SkfResult rc =
            RsaPublicEncryptOnToken(api, session.device, pub, {work.data() + from, n}, &block);
        if (rc != SAR_OK) return rc;
        // Block i lands at offset i*k of the caller's buffer, which Encrypt checked can hold
        // chunks*k bytes.
        std::memcpy(out + i * k, block.data(), k);
    }
    return 0;
}

// Decrypts each k-byte block with the container's exchange key; every malformed block gives the
// same answer so that the padding check tells a caller nothing.
DWORD RsaDecrypt(const ProviderCall& call, KeyObject& key, BYTE* data, DWORD length, DWORD* outLength) {
    const SkfApi& api = *call.api;
    const DWORD k = key.bits / 8;
    // Input must be whole k-byte blocks; keys under 512 bits are refused.
    if (k < 64 || length % k != 0) return DWORD(NTE_BAD_DATA);
    TokenSession session(api);
    if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session); rc != 0)
        return rc;
    if (const SkfResult pin = VerifyContainerPin(api, session.application); pin != SAR_OK) return pin;
    SecretBytes plain;
    const TokenKeyKind kind = IsSignatureKind(key.algId) ? TokenKeyKind::Signature : TokenKeyKind::Exchange;
    for (DWORD off = 0; off < length; off += k) {
        std::vector<uint8_t> block;
        const SkfResult rc = RsaDecryptOnToken(api, session.container, kind, {data + off, k}, &block);
        if (rc == SAR_RSADECERR) return DWORD(NTE_BAD_DATA);
        if (rc != SAR_OK) return rc;
        // The plaintext starts after the first zero byte found from offset 2; a full k-byte block
        // and at least eight nonzero padding bytes (zero index 10 or more) are required.
        size_t zero = 2;
        while (zero < block.size() && block[zero] != 0) ++zero;
        const bool good = block.size() == k && zero < block.size() && zero >= 10;
        if (!good) {
            OPENSSL_cleanse(block.data(), block.size());
            return DWORD(NTE_BAD_DATA);
        }
        const size_t had = plain.size();
        // Each block's plaintext is appended; e.g. k=128 with the zero at index 100 adds 27 bytes.
        plain.Resize(had + block.size() - zero - 1);
        std::memcpy(plain.data() + had, block.data() + zero + 1, block.size() - zero - 1);
        OPENSSL_cleanse(block.data(), block.size());
    }
    // The plaintext is never longer than the ciphertext, so it fits back into the caller's buffer.
    std::memcpy(data, plain.data(), plain.size());
    *outLength = DWORD(plain.size());
    return 0;
}

BOOL Encrypt(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* data,
             DWORD* length, DWORD capacity) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    std::shared_ptr<HashObject> hash;
    if (hHash) {
        hash = FindHash(call, hHash);
        if (!hash) return Fail(DWORD(NTE_BAD_UID));
    }
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (hash && hash->finished) return Fail(DWORD(NTE_BAD_HASH_STATE));
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD in = *length;
    const bool block = IsBlockCipher(key->algId);
    const bool rsa = IsExchangeRsa(key->algId);
    // A non-final block-cipher call must cover whole blocks; only the final call may end in a
    // partial block.
    if (block && !final && in % key->blockBytes != 0) return Fail(DWORD(NTE_BAD_DATA));
    uint64_t outLength = in;
    DWORD k = 0;
    if (rsa) {
        k = key->bits / 8;
        if (k < 64) return Fail(DWORD(NTE_BAD_KEY));
        // Rounds up by the k-11 chunk: e.g. k=128 and 200 bytes gives (200+116)/117 = 2 blocks, or
        // 256 bytes out; empty input still makes one block.
        const uint64_t chunks = in == 0 ? 1 : (uint64_t(in) + (k - 12)) / (k - 11);
        outLength = chunks * k;
    } else if (block && final) {
        // Final block-cipher output always grows by 1 to blockBytes bytes of padding: 20 bytes
        // with 16-byte blocks gives 32, and 32 bytes gives 48.
        outLength = (uint64_t(in) / key->blockBytes + 1) * key->blockBytes;
    }
    if (outLength > UINT32_MAX) return Fail(DWORD(NTE_BAD_LEN));
    // A null buffer is a size query: the needed length is returned before any algorithm or hash is
    // checked.
    if (!data) {
        *length = DWORD(outLength);
        return TRUE;
    }
    if (capacity < outLength) {
        *length = DWORD(outLength);
        return Fail(ERROR_MORE_DATA);
    }
    if (!rsa && !block && key->algId != CALG_RC4) return Fail(DWORD(NTE_BAD_ALGID));
    // With an SM3 hash, RSA or token-cipher encryption is accepted only as a final call.
    if ((rsa || IsTokenBlockCipher(key->algId)) && hash && hash->algId == CALG_NQX_SM3) {
        if (!final) return Fail(DWORD(NTE_BAD_ALGID));
    }
    SecretBytes work(data, in);
    if (block && final) {
        const size_t pad = size_t(outLength - in);
        work.Resize(size_t(outLength));
        // Each padding byte holds the padding count, e.g. 12 bytes of value 12 when 20 bytes grow
        // to 32.
        std::memset(work.data() + in, int(pad), pad);
    }
    // The hash takes the plaintext as given, before padding and before encryption overwrites the
    // buffer.
    if (hash && !UpdateHash(*call.api, *hash, data, in)) return Fail(DWORD(NTE_BAD_HASH_STATE));
    if (rsa) {
        if (const DWORD rc = RsaEncrypt(call, *key, work, k, data); rc != 0) return Fail(rc);
    } else if (IsSoftBlockCipher(key->algId)) {
        if (!SoftBlockCrypt(*key, true, work.data(), work.size())) return Fail(DWORD(NTE_FAIL));
        // After the final block the IV goes back to its initial value, so the key can start
        // another message.
        if (final) key->iv = key->initialIv;
        std::memcpy(data, work.data(), work.size());
    } else if (IsTokenBlockCipher(key->algId)) {
        DWORD produced = 0;
        if (const DWORD rc = TokenCrypt(call, *key, true, final, work, data, capacity, &produced); rc != 0)
            return Fail(rc);
        // The token's answer length, not the computed one, is reported.
        outLength = produced;
    } else {
        if (!SoftRc4(*key, work.data(), work.size(), final)) return Fail(DWORD(NTE_FAIL));
        std::memcpy(data, work.data(), work.size());
    }
    *length = DWORD(outLength);
    if (hash && final) {
        if (!FinishHash(*call.api, *hash)) return Fail(DWORD(NTE_BAD_HASH));
    }
    return TRUE;
}

BOOL Decrypt(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE* data,
             DWORD* length) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!length || !data) return Fail(ERROR_INVALID_PARAMETER);
    // Empty ciphertext is refused outright, unlike Encrypt.
    if (*length == 0) return Fail(DWORD(NTE_BAD_LEN));
    std::shared_ptr<HashObject> hash;
    if (hHash) {
        hash = FindHash(call, hHash);
        if (!hash) return Fail(DWORD(NTE_BAD_HASH));
        if (hash->finished) return Fail(DWORD(NTE_BAD_HASH_STATE));
    }
    const DWORD in = *length;
    DWORD out = in;
    const bool block = IsBlockCipher(key->algId);
    // Block-cipher ciphertext must be whole blocks on every call.
    if (block && in % key->blockBytes != 0) return Fail(DWORD(NTE_BAD_DATA));
    if (IsExchangeRsa(key->algId)) {
        if (const DWORD rc = RsaDecrypt(call, *key, data, in, &out); rc != 0) return Fail(rc);
    } else if (IsSoftBlockCipher(key->algId)) {
        if (!SoftBlockCrypt(*key, false, data, in)) return Fail(DWORD(NTE_FAIL));
        if (final) key->iv = key->initialIv;
    } else if (IsTokenBlockCipher(key->algId)) {
        SecretBytes work(data, in);
        // Capacity is the input length, because decrypted output must fit in the ciphertext's
        // place.
        if (const DWORD rc = TokenCrypt(call, *key, false, final, work, data, in, &out); rc != 0)
            return Fail(rc);
    } else if (key->algId == CALG_RC4) {
        if (!SoftRc4(*key, data, in, final)) return Fail(DWORD(NTE_FAIL));
    } else {
        return Fail(DWORD(NTE_BAD_ALGID));
    }
    if (block && final) {
        // Every padding byte must hold the padding length.
        const DWORD n = out ? data[out - 1] : 0;
        bool good = n >= 1 && n <= key->blockBytes && n <= out;
        for (DWORD i = 0; good && i < n; ++i) good = data[out - 1 - i] == n;
        if (!good) return Fail(DWORD(NTE_BAD_DATA));
        out -= n;
    }
    if (hash) {
        // The hash sees the unpadded plaintext and is finished on the final call.
        if (!UpdateHash(*call.api, *hash, data, out)) return Fail(DWORD(NTE_BAD_HASH_STATE));
        if (final && !FinishHash(*call.api, *hash)) return Fail(DWORD(NTE_BAD_HASH));
    }
    *length = out;
    return TRUE;
}

BOOL GenRandom(HCRYPTPROV hProv, DWORD length, BYTE* out) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    if (!out) return Fail(ERROR_INVALID_PARAMETER);
    // Zero bytes succeed without touching the token.
    if (length == 0) return TRUE;
    const SkfResult rc = GenTokenRandom(*call.api, out, length);
    return rc == SAR_OK ? TRUE : Fail(rc);
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

extern "C" BOOL WINAPI CPEncrypt(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL fFinal,
                                 DWORD dwFlags, BYTE* pbData, DWORD* pcbDataLen, DWORD cbBufLen) {
    // Logs the input length only when its pointer is given; the plaintext itself is not dumped.
    CspLogLine(
        "CPEncrypt: phProv: 0x%p, hKey: 0x%p, hHash: 0x%p, Final: 0x%08X, dwFlags: 0x%08lX, pbData: 0x%p, "
        "dwDataLen: "
        "0x%08lX, dwBufLen: 0x%08lX\r\n",
        P(hProv), P(hKey), P(hHash), unsigned(fFinal), dwFlags, static_cast<void*>(pbData),
        pcbDataLen ? *pcbDataLen : 0, cbBufLen);
    const BOOL ok = Encrypt(hProv, hKey, hHash, fFinal, dwFlags, pbData, pcbDataLen, cbBufLen);
    if (ok) {
        CspLogLine("CPEncrypt: SUCCEED: clipherValue: \r\n");
        // Dumps the ciphertext only when a buffer was given, since a size query returns just a
        // length.
        if (pbData) CspLogDump(pbData, *pcbDataLen);
    }
    return CspLogResult("CPEncrypt", ok);
}

extern "C" BOOL WINAPI CPDecrypt(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL fFinal,
                                 DWORD dwFlags, BYTE* pbData, DWORD* pcbDataLen) {
    CspLogLine(
        "CPDecrypt: phProv: 0x%p, hKey: 0x%p, hHash: 0x%p, Final: 0x%08X, dwDataLen: 0x%08lX, dwFlags: "
        "0x%08lX, "
        "clipherValue: \r\n",
        P(hProv), P(hKey), P(hHash), unsigned(fFinal), pcbDataLen ? *pcbDataLen : 0, dwFlags);
    // The ciphertext is dumped before decryption replaces it in place.
    if (pbData && pcbDataLen) CspLogDump(pbData, *pcbDataLen);
    const BOOL ok = Decrypt(hProv, hKey, hHash, fFinal, dwFlags, pbData, pcbDataLen);
    if (ok) CspLogLine("CPDecrypt: SUCCEED\r\n");
    return CspLogResult("CPDecrypt", ok);
}

extern "C" BOOL WINAPI CPGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    CspLogLine("CPGenRandom: phProv: 0x%p, dwLen: 0x%08lX\r\n", P(hProv), dwLen);
    const BOOL ok = GenRandom(hProv, dwLen, pbBuffer);
    if (ok) CspLogLine("CPGenRandom: SUCCEED\r\n");
    return CspLogResult("CPGenRandom", ok);
}
