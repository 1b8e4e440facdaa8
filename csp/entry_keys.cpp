// Key objects: generation, the container's pairs, derivation, copies and parameters. Key values
// are never written to the log.
#include <algorithm>
#include <cstring>

#include "alg_table.h"
#include "csp_interface.h"
#include "csp_log.h"
#include "der_length.h"
#include "hash_object.h"
#include "key_object.h"
#include "key_pairs.h"
#include "object_entries.h"
#include "rsa_codec.h"
#include "soft_cipher.h"

namespace nqx::csp {

namespace {

// Turns a handle into a pointer only so the log lines can print it with %p.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

// Upper bound handed to DerTotalLength when SetKeyParam sizes a certificate from its own header,
// because KP_CERTIFICATE arrives with no length.
constexpr size_t kMaxCertificate = 64 * 1024;

// True when the provider was acquired with CRYPT_SILENT or CRYPT_VERIFYCONTEXT; GenKey and
// DeriveKey then refuse CRYPT_USER_PROTECTED with NTE_SILENT_CONTEXT.
bool IsSilent(const ProviderContext& prov) {
    return (prov.acquireFlags & (CRYPT_SILENT | CRYPT_VERIFYCONTEXT)) != 0;
}

// Registers the key with hProv as its owner, so RemoveOwnedBy on that provider handle drops it
// too. Add returns 0 for a null object or a failed allocation, and *phKey is written only on
// success.
BOOL AddKey(HCRYPTPROV hProv, std::shared_ptr<KeyObject> key, HCRYPTKEY* phKey) {
    const ULONG_PTR handle = HandleTable::Instance().Add(HandleType::Key, std::move(key), hProv);
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *phKey = handle;
    return TRUE;
}

// A key-pair algorithm is generated in the container and recorded in its context; a session key
// gets random bytes from the token. In both paths the upper 16 bits of flags carry a size in bits.
BOOL GenKey(HCRYPTPROV hProv, ALG_ID alg, DWORD flags, HCRYPTKEY* phKey) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & CRYPT_CREATE_SALT) && (flags & CRYPT_NO_SALT)) return Fail(DWORD(NTE_BAD_FLAGS));
    if ((flags & CRYPT_USER_PROTECTED) && IsSilent(*call.context)) return Fail(DWORD(NTE_SILENT_CONTEXT));
    auto key = NewKeyObject(alg);
    if (!key) return FALSE;
    if (IsKeyPairAlg(key->algId)) {
        auto context = FindContainerContext(call);
        if (!context) return Fail(DWORD(NTE_BAD_UID));
        const bool isSm2 = key->algId == CALG_NQX_SM2_SIGN || key->algId == CALG_NQX_SM2_KEYX;
        // E.g. flags 0x08000001 gives 0x0800 = 2048 bits and keeps 0x0001 in the low word; a zero
        // upper word falls back to 256 bits for SM2 and 1024 otherwise.
        DWORD bits = flags >> 16;
        if (bits == 0) bits = isSm2 ? 256 : 1024;
        // NTE_BAD_ALGID from generation passes through unchanged; every other nonzero code is
        // reported as NTE_FAIL.
        if (const DWORD rc = GenerateKeyPair(call, *key, bits); rc != 0)
            return Fail(rc == DWORD(NTE_BAD_ALGID) ? rc : DWORD(NTE_FAIL));
        // Bit 1 marks an exchange pair and bit 2 a signature pair. GetUserKey tests the same bits
        // and hands back the low flag word saved here as the user key's flags.
        if (key->algId == CALG_RSA_KEYX || key->algId == CALG_NQX_SM2_KEYX) {
            context->keyPairFlags |= 1;
            context->exchangeGenFlags = flags & 0xFFFF;
        } else {
            context->keyPairFlags |= 2;
            context->signatureGenFlags = flags & 0xFFFF;
        }
        key->flags = flags & 0xFFFF;
        return AddKey(hProv, key, phKey);
    }
    // Session keys take their byte length from the algorithm table, except RC2 and RC4, whose
    // length comes from the bit count in the upper flag word.
    DWORD length = DWORD(SessionKeyLength(key->algId));
    if (key->algId == CALG_RC2 || key->algId == CALG_RC4) {
        // E.g. 0x00800000 gives 128 bits, so 16 bytes; any count under 8 bits divides to 0 and
        // falls back to 16 bytes.
        length = (flags >> 16) / 8;
        if (length < 1) length = 16;
        key->effectiveKeyLength = length;
    }
    key->keyBytes = SecretBytes(length);
    if (GenTokenRandom(*call.api, key->keyBytes.data(), length) != SAR_OK) return Fail(DWORD(NTE_FAIL));
    // Salt is filled only for RC2 and RC4, and only with CRYPT_CREATE_SALT; its length is whatever
    // the key object already holds.
    if ((key->algId == CALG_RC2 || key->algId == CALG_RC4) && (flags & CRYPT_CREATE_SALT)) {
        if (GenTokenRandom(*call.api, key->salt.data(), uint32_t(key->salt.size())) != SAR_OK)
            return Fail(DWORD(NTE_FAIL));
    }
    key->keyLength = length;
    // Unlike the pair path, the whole flags value, size word included, is kept.
    key->flags = flags;
    return AddKey(hProv, key, phKey);
}

// Gives a handle for the container's existing exchange or signature pair. GenKey must have
// recorded the pair in this context's keyPairFlags, and its public key must be readable from the
// token; either failure reports NTE_NO_KEY.
BOOL GetUserKey(HCRYPTPROV hProv, DWORD keySpec, HCRYPTKEY* phKey) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return Fail(DWORD(NTE_BAD_KEY));
    if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
    auto context = FindContainerContext(call);
    if (!context) return Fail(DWORD(NTE_BAD_UID));
    const DWORD bit = keySpec == AT_KEYEXCHANGE ? 1 : 2;
    if (!(context->keyPairFlags & bit)) return Fail(DWORD(NTE_NO_KEY));
    TokenSession session(*call.api);
    RSAPUBLICKEYBLOB pub{};
    if (OpenKeyContainer(*call.api, call.context->container, Want::Container, &session) != 0 ||
        !ReadTokenPublicKey(*call.api, session.container, keySpec == AT_SIGNATURE, &pub))
        return Fail(DWORD(NTE_NO_KEY));
    auto key = NewKeyObject(keySpec);
    if (!key) return FALSE;
    key->bits = pub.BitLen;
    // The public key is encoded to DER only to measure it: keyLength becomes the DER size, while
    // keyBytes stays empty.
    UniquePkey pkey = RsaFromSkfPublic(pub);
    SecretBytes der;
    if (!pkey || !RsaToDer(pkey.get(), false, &der)) return Fail(DWORD(NTE_NO_KEY));
    key->keyLength = DWORD(der.size());
    // Restores the low flag word saved when the matching pair was generated.
    key->flags = keySpec == AT_KEYEXCHANGE ? context->exchangeGenFlags : context->signatureGenFlags;
    return AddKey(hProv, key, phKey);
}

// Builds a session key from a hash object's value and finishes the hash first if needed. The hash
// stays finished afterwards, so later derivations from it reuse the same value.
BOOL DeriveKey(HCRYPTPROV hProv, ALG_ID alg, HCRYPTHASH hBase, DWORD flags, HCRYPTKEY* phKey) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    // The hash is looked up before any flag check, so a bad hash handle yields NTE_BAD_UID even
    // when the flags are also wrong.
    auto hash = FindHash(call, hBase);
    if (!hash) return Fail(DWORD(NTE_BAD_UID));
    if ((flags & CRYPT_CREATE_SALT) && (flags & CRYPT_NO_SALT)) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & CRYPT_USER_PROTECTED) && IsSilent(*call.context)) return Fail(DWORD(NTE_SILENT_CONTEXT));
    // Only bits 0x1, 0x4, 0x8 and 0x10 of the low word pass this mask; the upper word is not
    // checked.
    if (flags & 0xFFE2) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!hash->finished && !FinishHash(*call.api, *hash)) return Fail(DWORD(NTE_BAD_HASH));
    const size_t length = SessionKeyLength(alg);
    if (length == 0) return Fail(DWORD(NTE_BAD_ALGID));
    const SecretBytes& value = hash->value;
    SecretBytes bytes(length);
    // A value at least as long as the key is cut to the key length; e.g. a 32-byte value gives a
    // 16-byte key from its first 16 bytes.
    if (value.size() >= length) {
        std::memcpy(bytes.data(), value.data(), length);
    } else {
        // Too short a value for triple-DES: continue from its second byte.
        std::memcpy(bytes.data(), value.data(), value.size());
        size_t filled = value.size();
        // The second pass adds at most size-1 bytes. E.g. a 20-byte value fills a 24-byte key with
        // value[1..4], and any key longer than 39 bytes fails with NTE_BAD_HASH.
        for (size_t i = 1; filled < length; ++filled, ++i) {
            if (i >= value.size()) return Fail(DWORD(NTE_BAD_HASH));
            bytes[filled] = value[i];
        }
    }
    auto key = NewKeyObject(alg);
    if (!key) return FALSE;
    key->keyBytes = std::move(bytes);
    key->keyLength = DWORD(length);
    // For RC2 and RC4 the effective length is set to the key's byte count.
    if (alg == CALG_RC2 || alg == CALG_RC4) key->effectiveKeyLength = DWORD(length);
    key->flags = flags;
    return AddKey(hProv, key, phKey);
}

// Copies key bytes, lengths, flags and the private marker into a fresh object from NewKeyObject.
// The IV, mode, salt, padding and effective length are not copied, and bits carries over only for
// key-pair algorithms.
BOOL DuplicateKey(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD* reserved, DWORD flags, HCRYPTKEY* phKey) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    // reserved must be null and flags zero; both are checked only after the key lookup.
    if (reserved || flags != 0 || !phKey) return Fail(ERROR_INVALID_PARAMETER);
    auto copy = NewKeyObject(key->algId);
    if (!copy) return FALSE;
    copy->flags = key->flags;
    copy->keyBytes = key->keyBytes;
    copy->keyLength = key->keyLength;
    copy->isPrivate = key->isPrivate;
    if (IsKeyPairAlg(key->algId)) copy->bits = key->bits;
    return AddKey(hProv, copy, phKey);
}

BOOL GetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD param, BYTE* out, DWORD* length, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    // IV and mode fail with NTE_FAIL for keys that are not session keys; the other parameters
    // answer for any key, and only KP_CERTIFICATE reaches the token.
    const bool session = IsSessionKeyAlg(key->algId);
    switch (param) {
        case KP_IV:
            if (!session) return Fail(DWORD(NTE_FAIL));
            // Reads initialIv, which SetKeyParam fills together with iv, for blockBytes bytes.
            return ReturnBytes(key->initialIv.data(), key->blockBytes, out, length);
        case KP_SALT:
            return ReturnBytes(key->salt.data(), DWORD(key->salt.size()), out, length);
        case KP_PADDING:
            return ReturnDword(key->padding, out, length);
        case KP_MODE:
            if (!session) return Fail(DWORD(NTE_FAIL));
            return ReturnDword(key->mode, out, length);
        case KP_MODE_BITS:
            return ReturnDword(key->modeBits, out, length);
        case KP_PERMISSIONS:
            // The two answers differ only in bit 0x4, which is present just when the key was made
            // with CRYPT_EXPORTABLE or CRYPT_ARCHIVABLE.
            return ReturnDword((key->flags & (CRYPT_EXPORTABLE | CRYPT_ARCHIVABLE)) ? 31 : 27, out, length);
        case KP_ALGID:
            return ReturnDword(key->algId, out, length);
        case KP_BLOCKLEN:
            return ReturnDword(key->bits, out, length);
        case KP_KEYLEN:
            // E.g. a 16-byte session key reports 128. A pair key reports its bits field, the same
            // value KP_BLOCKLEN returns.
            return ReturnDword(session ? DWORD(key->keyBytes.size() * 8) : key->bits, out, length);
        case KP_EFFECTIVE_KEYLEN:
            return ReturnDword(key->effectiveKeyLength, out, length);
        case KP_CERTIFICATE: {
            TokenSession token(*call.api);
            if (OpenKeyContainer(*call.api, call.context->container, Want::Container, &token) != 0)
                return Fail(DWORD(NTE_FAIL));
            // n starts as the caller's buffer size and is written back only when the export
            // succeeds. The key's algorithm decides whether the exchange or the signature
            // certificate is read.
            uint32_t n = *length;
            if (call.api->SKF_ExportCertificate(token.container, IsSignatureKind(key->algId) ? TRUE : FALSE,
                                                out, &n) != SAR_OK)
                return Fail(DWORD(NTE_FAIL));
            *length = n;
            return TRUE;
        }
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
}

// Stores one key parameter. data must be non-null for every parameter, and its length is never
// given, so each case reads as many bytes as it needs.
BOOL SetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD param, const BYTE* data, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return Fail(DWORD(NTE_BAD_FLAGS));
    const bool session = IsSessionKeyAlg(key->algId);
    auto readDword = [&] {
        DWORD v = 0;
        std::memcpy(&v, data, sizeof v);
        return v;
    };
    switch (param) {
        case KP_IV: {
            if (!session) return Fail(DWORD(NTE_FAIL));
            // The copy is capped by iv's size. iv and initialIv are kept equal, so KP_IV reads
            // back what was set here.
            const size_t n = std::min<size_t>(key->bits / 8, key->iv.size());
            std::memcpy(key->iv.data(), data, n);
            std::memcpy(key->initialIv.data(), data, n);
            return TRUE;
        }
        case KP_SALT:
            // Copies exactly the salt's current size from data.
            std::memcpy(key->salt.data(), data, key->salt.size());
            return TRUE;
        case KP_SALT_EX:
            // Accepted and ignored.
            return TRUE;
        case KP_PADDING:
            // Padding, mode bits and effective key length are stored as given, with no range
            // check.
            key->padding = readDword();
            return TRUE;
        case KP_MODE: {
            if (!session) return Fail(DWORD(NTE_FAIL));
            const DWORD mode = readDword();
            // Only CBC and ECB are accepted; any other mode leaves the key unchanged and fails
            // with NTE_BAD_DATA.
            if (mode != kModeCbc && mode != kModeEcb) return Fail(DWORD(NTE_BAD_DATA));
            key->mode = mode;
            return TRUE;
        }
        case KP_MODE_BITS:
            key->modeBits = readDword();
            return TRUE;
        case KP_EFFECTIVE_KEYLEN:
            key->effectiveKeyLength = readDword();
            return TRUE;
        case KP_CERTIFICATE: {
            // The caller gives no length: take it from the DER header, and refuse what is not one.
            size_t total = 0;
            // Fails with NTE_BAD_DATA unless data starts with a DER header whose total stays
            // within kMaxCertificate.
            if (!DerTotalLength(data, kMaxCertificate, &total)) return Fail(DWORD(NTE_BAD_DATA));
            CspLogLine("CPSetKeyParam: Cert Length: 0x%08lX\r\n", static_cast<unsigned long>(total));
            // A certificate is public, so it is dumped whole.
            CspLogDump(data, total);
            TokenSession token(*call.api);
            if (OpenKeyContainer(*call.api, call.context->container, Want::Container, &token) != 0)
                return Fail(DWORD(NTE_FAIL));
            // The container's PIN is verified before import; if that check fails, nothing is sent
            // to the token.
            if (VerifyContainerPin(*call.api, token.application) != SAR_OK) return Fail(DWORD(NTE_FAIL));
            if (call.api->SKF_ImportCertificate(token.container, IsSignatureKind(key->algId) ? TRUE : FALSE,
                                                const_cast<BYTE*>(data), uint32_t(total)) != SAR_OK)
                return Fail(DWORD(NTE_FAIL));
            return TRUE;
        }
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

extern "C" BOOL WINAPI CPGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
    CspLogLine("CPGenKey: phProv: 0x%p, Algid: 0x%08X, dwFlags: 0x%08lX\r\n", P(hProv), Algid, dwFlags);
    const BOOL ok = GenKey(hProv, Algid, dwFlags, phKey);
    // *phKey is read only on success, and GenKey never succeeds with a null phKey.
    if (ok) CspLogLine("CPGenKey: SUCCEED: phKey: 0x%p\r\n", P(*phKey));
    return CspLogResult("CPGenKey", ok);
}

extern "C" BOOL WINAPI CPGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
    CspLogLine("CPGetUserKey: phProv: 0x%p, dwKeySpec: 0x%08lX\r\n", P(hProv), dwKeySpec);
    const BOOL ok = GetUserKey(hProv, dwKeySpec, phUserKey);
    if (ok) CspLogLine("CPGetUserKey: SUCCEED: phUserKey: 0x%p\r\n", P(*phUserKey));
    return CspLogResult("CPGetUserKey", ok);
}

extern "C" BOOL WINAPI CPDeriveKey(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTHASH hBaseData, DWORD dwFlags,
                                   HCRYPTKEY* phKey) {
    CspLogLine("CPDeriveKey: phProv: 0x%p, Algid: 0x%08X, hBaseData: 0x%p, dwFlags: 0x%08lX, phKey: 0x%p\r\n",
               P(hProv), Algid, P(hBaseData), dwFlags, static_cast<void*>(phKey));
    const BOOL ok = DeriveKey(hProv, Algid, hBaseData, dwFlags, phKey);
    if (ok) CspLogLine("CPDeriveKey: SUCCEED: phKey: 0x%p\r\n", P(*phKey));
    return CspLogResult("CPDeriveKey", ok);
}

extern "C" BOOL WINAPI CPDestroyKey(HCRYPTPROV hProv, HCRYPTKEY hKey) {
    return DestroyObjectEntry("CPDestroyKey", kKeyObjects, hProv, hKey);
}

extern "C" BOOL WINAPI CPDuplicateKey(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD* pdwReserved, DWORD dwFlags,
                                      HCRYPTKEY* phKey) {
    // Hands DuplicateKey, together with the key object list, to the shared duplication helper.
    return DuplicateObjectEntry("CPDuplicateKey", kKeyObjects, DuplicateKey, hProv, hKey, pdwReserved,
                                dwFlags, phKey);
}

extern "C" BOOL WINAPI CPGetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData,
                                     DWORD* pcbDataLen, DWORD dwFlags) {
    CspLogLine(
        "CPGetKeyParam: phProv: 0x%p, hKey: 0x%p, dwParam: 0x%08lX, pbData: 0x%p, dwDataLen: 0x%08lX, "
        "dwFlags: "
        "0x%08lX\r\n",
        P(hProv), P(hKey), dwParam, static_cast<void*>(pbData), pcbDataLen ? *pcbDataLen : 0, dwFlags);
    const BOOL ok = GetKeyParam(hProv, hKey, dwParam, pbData, pcbDataLen, dwFlags);
    if (ok) {
        CspLogLine("CPGetKeyParam: SUCCEED: Value: \r\n");
        // Parameters are public; the IV and salt are sent in the clear anyway.
        if (pbData) CspLogDump(pbData, *pcbDataLen);
    }
    return CspLogResult("CPGetKeyParam", ok);
}

extern "C" BOOL WINAPI CPSetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData,
                                     DWORD dwFlags) {
    CspLogLine("CPSetKeyParam: phProv: 0x%p, hKey: 0x%p, dwParam: 0x%08lX, dwFlags: 0x%08lX\r\n", P(hProv),
               P(hKey), dwParam, dwFlags);
    const BOOL ok = SetKeyParam(hProv, hKey, dwParam, pbData, dwFlags);
    if (ok) CspLogLine("CPSetKeyParam: SUCCEED: \r\n");
    return CspLogResult("CPSetKeyParam", ok);
}
