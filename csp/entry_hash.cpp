// Hash objects and RSA signatures. Hash values are never written to the log: a key may be derived
// from one.
#include <algorithm>

#include "alg_table.h"
#include "csp_interface.h"
#include "csp_log.h"
#include "hash_object.h"
#include "key_object.h"
#include "object_entries.h"

namespace nqx::csp {

namespace {

// Turns a provider handle into a pointer so it can be printed with %p.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

// Only flag value 0 and software digests or SM3 are accepted. StartHash must succeed before the
// object gets a handle under hProv.
BOOL CreateHash(HCRYPTPROV hProv, ALG_ID alg, HCRYPTKEY hKey, DWORD flags, HCRYPTHASH* phHash) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    // An HMAC is refused when no key handle is supplied.
    if (alg == CALG_HMAC && !hKey) return Fail(DWORD(NTE_BAD_KEY));
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!IsSoftDigest(alg) && alg != CALG_NQX_SM3) return Fail(DWORD(NTE_BAD_ALGID));
    if (!phHash) return Fail(ERROR_INVALID_PARAMETER);
    auto hash = std::make_shared<HashObject>();
    hash->algId = alg;
    const DWORD rc = StartHash(call, *hash);
    if (rc != 0) return Fail(rc);
    const ULONG_PTR handle = HandleTable::Instance().Add(HandleType::Hash, hash, hProv);
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *phHash = handle;
    return TRUE;
}

// Adds data to an unfinished hash. Once a hash is finished it takes no more data.
BOOL HashData(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* data, DWORD length, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    if (flags != 0 && flags != CRYPT_USERDATA) return Fail(DWORD(NTE_BAD_FLAGS));
    // CRYPT_USERDATA is accepted only with zero length and hashes nothing; any other length is
    // refused.
    if (flags == CRYPT_USERDATA) return length == 0 ? TRUE : Fail(DWORD(NTE_BAD_LEN));
    if (hash->finished) return Fail(DWORD(NTE_BAD_HASH_STATE));
    if (length && !data) return Fail(ERROR_INVALID_PARAMETER);
    if (!UpdateHash(*call.api, *hash, data, length)) return Fail(DWORD(NTE_FAIL));
    return TRUE;
}

// Hashes a session key's raw bytes and finishes the hash at once, so later HashData calls get the
// bad-state error.
BOOL HashSessionKey(HCRYPTPROV hProv, HCRYPTHASH hHash, HCRYPTKEY hKey, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    if (flags != 0 && flags != CRYPT_LITTLE_ENDIAN) return Fail(DWORD(NTE_BAD_FLAGS));
    // Key-pair algorithms are refused; only keys whose bytes can be fed straight to the hash are
    // allowed.
    if (IsKeyPairAlg(key->algId)) return Fail(DWORD(NTE_BAD_KEY));
    if (hash->finished) return Fail(DWORD(NTE_BAD_HASH_STATE));
    if (!UpdateHash(*call.api, *hash, key->keyBytes.data(), key->keyBytes.size()) ||
        !FinishHash(*call.api, *hash))
        return Fail(DWORD(NTE_BAD_KEY));
    // CRYPT_LITTLE_ENDIAN reverses the finished value in place, so later HP_HASHVAL reads and
    // signatures use the reversed bytes.
    if (flags == CRYPT_LITTLE_ENDIAN)
        std::reverse(hash->value.data(), hash->value.data() + hash->value.size());
    return TRUE;
}

// Returns the algorithm id, digest length or digest value. Asking for either of the last two
// finishes the hash.
BOOL GetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD param, BYTE* out, DWORD* length, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    switch (param) {
        case HP_ALGID:
            return ReturnDword(hash->algId, out, length);
        case HP_HASHVAL:
        case HP_HASHSIZE:
            // Reading the value or its size finishes an open hash for good, and from then on
            // HashData fails with the bad-state error.
            if (!hash->finished && !FinishHash(*call.api, *hash)) return Fail(DWORD(NTE_BAD_HASH));
            if (param == HP_HASHSIZE) return ReturnDword(DWORD(hash->value.size()), out, length);
            // When a buffer is given but is too small, ERROR_MORE_DATA is returned here, before
            // ReturnBytes runs; a null buffer goes to ReturnBytes as a size query.
            if (out && *length < hash->value.size()) return Fail(ERROR_MORE_DATA);
            return ReturnBytes(hash->value.data(), DWORD(hash->value.size()), out, length);
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
}

// Replaces the hash value with caller bytes and marks the hash finished, so it can be signed
// without hashing any data.
BOOL SetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD param, const BYTE* data, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (param != HP_HASHVAL) return Fail(DWORD(NTE_BAD_TYPE));
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    // The copy length is the current value size for a finished hash, else the algorithm's digest
    // length; `data` must hold that many bytes.
    const size_t n = hash->finished ? hash->value.size() : DigestLength(hash->algId);
    hash->value.Assign(data, n);
    hash->finished = true;
    return TRUE;
}

// Copies the hash state into a new object registered under the same provider.
BOOL DuplicateHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD* reserved, DWORD flags, HCRYPTHASH* phHash) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    if (reserved || flags != 0 || !phHash) return Fail(ERROR_INVALID_PARAMETER);
    auto copy = std::make_shared<HashObject>();
    if (!CopyHash(*hash, copy.get())) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    const ULONG_PTR handle = HandleTable::Instance().Add(HandleType::Hash, copy, hProv);
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *phHash = handle;
    return TRUE;
}

// The bytes a signature covers: the DigestInfo, or the value alone with CRYPT_NOHASHOID.
DWORD SignedData(const SkfApi& api, HashObject& hash, DWORD flags, std::vector<uint8_t>* data) {
    // Finishes the hash first if needed, so signing or verifying also closes it to more data.
    if (!hash.finished && !FinishHash(api, hash)) return DWORD(NTE_BAD_HASH);
    if (flags & CRYPT_NOHASHOID) {
        data->assign(hash.value.data(), hash.value.data() + hash.value.size());
        return 0;
    }
    return BuildDigestInfo(hash.algId, hash.value.span(), data) ? 0 : DWORD(NTE_FAIL);
}

// Signs with the container's signature or exchange key. The signature is modulus-sized and written
// in reverse of the token's byte order.
BOOL SignHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD keySpec, DWORD flags, BYTE* out, DWORD* length) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return Fail(DWORD(NTE_BAD_ALGID));
    if (flags != 0 && flags != CRYPT_NOHASHOID) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> data;
    // The signed bytes are built before the size query below, so even a call with a null buffer
    // finishes the hash.
    if (const DWORD rc = SignedData(*call.api, *hash, flags, &data); rc != 0) return Fail(rc);
    const SkfApi& api = *call.api;
    TokenSession session(api);
    if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session); rc != 0)
        return Fail(rc);
    // The PIN is verified before the public key is read or the private-key operation runs, and
    // even for a size query.
    if (const SkfResult pin = VerifyContainerPin(api, session.application); pin != SAR_OK) return Fail(pin);
    RSAPUBLICKEYBLOB pub{};
    if (!ReadTokenPublicKey(api, session.container, keySpec == AT_SIGNATURE, &pub))
        return Fail(DWORD(NTE_NO_KEY));
    // Signature length equals the modulus length in bytes; 2048 bits give 256.
    const DWORD sigLength = pub.BitLen / 8;
    // A null output buffer only reports the size and returns success.
    if (!out) {
        *length = sigLength;
        return TRUE;
    }
    if (*length < sigLength) {
        *length = sigLength;
        return Fail(ERROR_MORE_DATA);
    }
    std::vector<uint8_t> signature;
    const TokenKeyKind kind = keySpec == AT_SIGNATURE ? TokenKeyKind::Signature : TokenKeyKind::Exchange;
    if (RsaPrivateOpOnToken(api, session.container, kind, data, sigLength, &signature) != SAR_OK)
        return Fail(DWORD(NTE_FAIL));
    // The token result is copied reversed, matching the reversal VerifySignature applies to its
    // input.
    std::reverse_copy(signature.begin(), signature.end(), out);
    *length = sigLength;
    return TRUE;
}

// Checks an RSA signature on the token against a key from the container or one held in memory.
BOOL VerifySignature(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* sig, DWORD sigLength, HCRYPTKEY hPubKey,
                     DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto hash = FindHash(call, hHash);
    if (!hash) return Fail(DWORD(NTE_BAD_HASH));
    auto key = FindKey(call, hPubKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    // Only flag values 0 and 1 pass; the value goes to SignedData as its flags.
    if (flags >= 2) return Fail(DWORD(NTE_BAD_FLAGS));
    // Empty signatures and ones longer than 512 bytes are refused before any token work.
    if (!sig || sigLength == 0 || sigLength > 512) return Fail(DWORD(NTE_BAD_SIGNATURE));
    std::vector<uint8_t> data;
    if (const DWORD rc = SignedData(*call.api, *hash, flags, &data); rc != 0) return Fail(rc);
    // Signatures arrive in reversed byte order and are put back before verifying.
    std::vector<uint8_t> reversed(sig, sig + sigLength);
    std::reverse(reversed.begin(), reversed.end());
    const SkfApi& api = *call.api;
    TokenSession session(api);
    RSAPUBLICKEYBLOB pub{};
    // A key without bytes lives on the token, so the container is opened, the PIN checked and the
    // matching public key read from it.
    if (key->keyBytes.empty()) {
        if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session);
            rc != 0)
            return Fail(rc);
        if (const SkfResult pin = VerifyContainerPin(api, session.application); pin != SAR_OK)
            return Fail(pin);
        if (!ReadTokenPublicKey(api, session.container, IsSignatureKind(key->algId), &pub))
            return Fail(DWORD(NTE_NO_KEY));
    } else {
        // An in-memory key needs only the device for verification, so no PIN is asked for.
        if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Device, &session); rc != 0)
            return Fail(rc);
        if (!KeyPublicBlob(api, *key, nullptr, &pub)) return Fail(DWORD(NTE_BAD_KEY));
    }
    // Any failure from the token verify call is reported as a bad signature.
    if (api.SKF_RSAVerify(session.device, &pub, data.data(), uint32_t(data.size()), reversed.data(),
                          uint32_t(reversed.size())) != SAR_OK)
        return Fail(DWORD(NTE_BAD_SIGNATURE));
    return TRUE;
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

// Logs the request, including the output pointer, before the call.
extern "C" BOOL WINAPI CPCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                    HCRYPTHASH* phHash) {
    CspLogLine("CPCreateHash: phProv: 0x%p, Algid: 0x%08X, hKey: 0x%p, dwFlags: 0x%08lX, phHash: 0x%p\r\n",
               P(hProv), Algid, P(hKey), dwFlags, static_cast<void*>(phHash));
    const BOOL ok = CreateHash(hProv, Algid, hKey, dwFlags, phHash);
    // Logs the new hash handle, which CreateHash has filled in on success.
    if (ok) CspLogLine("CPCreateHash: SUCCEED: phHash: 0x%p\r\n", P(*phHash));
    return CspLogResult("CPCreateHash", ok);
}

extern "C" BOOL WINAPI CPHashData(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* pbData, DWORD cbDataLen,
                                  DWORD dwFlags) {
    CspLogLine("CPHashData: phProv: 0x%p, hHash: 0x%p, dwDataLen: 0x%08lX, dwFlags: 0x%08lX\r\n", P(hProv),
               P(hHash), cbDataLen, dwFlags);
    const BOOL ok = HashData(hProv, hHash, pbData, cbDataLen, dwFlags);
    if (ok) CspLogLine("CPHashData: SUCCEED\r\n");
    return CspLogResult("CPHashData", ok);
}

extern "C" BOOL WINAPI CPHashSessionKey(HCRYPTPROV hProv, HCRYPTHASH hHash, HCRYPTKEY hKey, DWORD dwFlags) {
    CspLogLine("CPHashSessionKey: phProv: 0x%p, hHash: 0x%p, hKey: 0x%p, dwFlags: 0x%08lX\r\n", P(hProv),
               P(hHash), P(hKey), dwFlags);
    const BOOL ok = HashSessionKey(hProv, hHash, hKey, dwFlags);
    if (ok) CspLogLine("CPHashSessionKey: SUCCEED\r\n");
    return CspLogResult("CPHashSessionKey", ok);
}

// Logs the parameter and buffer length but never the buffer itself.
extern "C" BOOL WINAPI CPGetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData,
                                      DWORD* pcbDataLen, DWORD dwFlags) {
    CspLogLine(
        "CPGetHashParam: phProv: 0x%p, hHash: 0x%p, dwParam: 0x%08lX, pbData: 0x%p, dwDataLen: 0x%08lX, "
        "dwFlags: "
        "0x%08lX\r\n",
        P(hProv), P(hHash), dwParam, static_cast<void*>(pbData), pcbDataLen ? *pcbDataLen : 0, dwFlags);
    const BOOL ok = GetHashParam(hProv, hHash, dwParam, pbData, pcbDataLen, dwFlags);
    // Only the returned length is logged on success, not the hash value.
    if (ok) CspLogLine("CPGetHashParam: SUCCEED: dwDataLen: 0x%08lX\r\n", *pcbDataLen);
    return CspLogResult("CPGetHashParam", ok);
}

extern "C" BOOL WINAPI CPSetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData,
                                      DWORD dwFlags) {
    CspLogLine("CPSetHashParam: phProv: 0x%p, hHash: 0x%p, dwParam: 0x%08lX, dwFlags: 0x%08lX\r\n", P(hProv),
               P(hHash), dwParam, dwFlags);
    const BOOL ok = SetHashParam(hProv, hHash, dwParam, pbData, dwFlags);
    if (ok) CspLogLine("CPSetHashParam: SUCCEED\r\n");
    return CspLogResult("CPSetHashParam", ok);
}

extern "C" BOOL WINAPI CPDuplicateHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD* pdwReserved, DWORD dwFlags,
                                       HCRYPTHASH* phHash) {
    // Logging and dispatch go to the shared duplicate helper, with DuplicateHash doing the work.
    return DuplicateObjectEntry("CPDuplicateHash", kHashObjects, DuplicateHash, hProv, hHash, pdwReserved,
                                dwFlags, phHash);
}

extern "C" BOOL WINAPI CPDestroyHash(HCRYPTPROV hProv, HCRYPTHASH hHash) {
    // Teardown goes through the shared destroy helper for hash objects.
    return DestroyObjectEntry("CPDestroyHash", kHashObjects, hProv, hHash);
}

// The description is only logged and not passed to SignHash.
extern "C" BOOL WINAPI CPSignHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription,
                                  DWORD dwFlags, BYTE* pbSignature, DWORD* pcbSigLen) {
    CspLogLine(
        "CPSignHash: phProv: 0x%p, hHash: 0x%p, dwKeySpec: 0x%08lX, sDescription: %s, dwFlags: 0x%08lX, "
        "dwSigLen: "
        "0x%08lX\r\n",
        P(hProv), P(hHash), dwKeySpec, LoggableWide(szDescription).c_str(), dwFlags,
        pcbSigLen ? *pcbSigLen : 0);
    const BOOL ok = SignHash(hProv, hHash, dwKeySpec, dwFlags, pbSignature, pcbSigLen);
    if (ok) {
        CspLogLine("CPSignHash: SUCCEED: SigValue: \r\n");
        // The signature bytes are dumped only when a buffer was supplied; a size query writes
        // none.
        if (pbSignature) CspLogDump(pbSignature, *pcbSigLen);
    }
    return CspLogResult("CPSignHash", ok);
}

// The description is logged and ignored, like in CPSignHash.
extern "C" BOOL WINAPI CPVerifySignature(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* pbSignature,
                                         DWORD cbSigLen, HCRYPTKEY hPubKey, LPCWSTR szDescription,
                                         DWORD dwFlags) {
    CspLogLine(
        "CPVerifySignature: hProv: 0x%p, hHash: 0x%p, pbSignature: 0x%p, dwSigLen: 0x%08lX, hPubKey: 0x%p, "
        "sDescription: %s, dwFlags: 0x%08lX\r\n",
        P(hProv), P(hHash), static_cast<const void*>(pbSignature), cbSigLen, P(hPubKey),
        LoggableWide(szDescription).c_str(), dwFlags);
    // The incoming signature is dumped before verification, whatever the result.
    if (pbSignature) CspLogDump(pbSignature, cbSigLen);
    const BOOL ok = VerifySignature(hProv, hHash, pbSignature, cbSigLen, hPubKey, dwFlags);
    if (ok) CspLogLine("CPVerifySignature: SUCCEED:\r\n");
    return CspLogResult("CPVerifySignature", ok);
}
