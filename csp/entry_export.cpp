// Key blobs out and in. Blob bytes are never written to the log.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "alg_table.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "csp_interface.h"
#include "csp_log.h"
#include "key_object.h"
#include "key_pairs.h"
#include "key_wrap.h"
#include "rsa_codec.h"

namespace nqx::csp {

namespace {

// Turns a provider handle into a pointer so it can be printed with %p in the log lines below.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

// Magic values written right after the header of public and private RSA blobs; ImportPublic and
// ImportPrivate reject a body that does not start with the matching one.
constexpr uint32_t kRsa1 = 0x31415352;
constexpr uint32_t kRsa2 = 0x32415352;
// Size of the header WriteHeader emits: one type byte, one version byte, a 16-bit reserved field
// and a 32-bit algorithm id.
constexpr size_t kHeader = 8;

// Every exported blob starts with this layout, and ImportKey parses it in the same order,
// rejecting any version other than 2.
void WriteHeader(ByteWriter& w, uint8_t type, ALG_ID alg) {
    w.WriteU8(type);
    w.WriteU8(2);
    w.WriteU16Le(0);
    w.WriteU32Le(alg);
}

// A big-endian number as `width` bytes least significant first.
bool WriteLe(ByteWriter& w, const SecretBytes& number, size_t width) {
    // The field is exactly `width` bytes, so a number PlaceNumber cannot fit makes the whole
    // export fail rather than be cut short.
    SecretBytes field(width);
    if (!PlaceNumber(number.span(), field.data(), width)) return false;
    // Flipping the finished field gives the least-significant-first order the blob format uses.
    std::reverse(field.data(), field.data() + width);
    return w.WriteBytes(field.data(), width);
}

// The same number of bytes is read whatever the value's size, and the bytes are flipped back to
// big-endian. On a short read only `*ok` is cleared; it is never set back to true, so callers can
// chain several reads and test once.
SecretBytes ReadLe(ByteReader& r, size_t width, bool* ok) {
    SecretBytes number(width);
    if (!r.CopyBytes(number.data(), width)) {
        *ok = false;
        return {};
    }
    std::reverse(number.data(), number.data() + width);
    return number;
}

// Hands out a finished blob, wiping the copy.
BOOL ReturnBlob(std::vector<uint8_t>& blob, BYTE* out, DWORD* length) {
    // The local copy is wiped whether or not ReturnBytes succeeded, so no plaintext key material
    // stays in the freed vector.
    const BOOL ok = ReturnBytes(blob.data(), DWORD(blob.size()), out, length);
    OPENSSL_cleanse(blob.data(), blob.size());
    return ok;
}

// Gets the RSA public key either from key bytes held in memory or, when the object has none, from
// the token container. Returns 0 or an NTE code for the caller to pass to Fail.
DWORD PublicOf(const ProviderCall& call, const KeyObject& key, RSAPUBLICKEYBLOB* pub) {
    // A key held in memory needs no token session, so the container is opened only for keys that
    // live on the token.
    if (!key.keyBytes.empty()) return KeyPublicBlob(*call.api, key, nullptr, pub) ? 0 : DWORD(NTE_BAD_KEY);
    TokenSession session(*call.api);
    if (OpenKeyContainer(*call.api, call.context->container, Want::Container, &session) != 0)
        return DWORD(NTE_FAIL);
    return KeyPublicBlob(*call.api, key, session.container, pub) ? 0 : DWORD(NTE_FAIL);
}

// Encrypts a session key under an RSA wrapper key on the token and wraps the ciphertext as a
// SIMPLEBLOB with header, wrapper algorithm id and ciphertext.
BOOL ExportSimple(const ProviderCall& call, KeyObject& key, KeyObject* wrapper, BYTE* out, DWORD* length) {
    if (!wrapper || !IsRsaAlg(wrapper->algId)) return Fail(DWORD(NTE_NO_KEY));
    if (!IsSessionKeyAlg(key.algId)) return Fail(DWORD(NTE_BAD_KEY));
    // Header (8) plus wrapper algorithm id (4) plus one modulus-sized ciphertext; a 1024-bit
    // wrapper gives 128 + 12 = 140 bytes.
    const DWORD size = wrapper->bits / 8 + 12;
    // A null output buffer is a size query; it returns before any token session is opened.
    if (!out) return ReturnBytes(nullptr, size, nullptr, length);
    // A buffer that is too small is handed to ReturnBytes with the output pointer, so the required
    // size is reported back through `length`.
    if (*length < size) return ReturnBytes(nullptr, size, out, length);
    const SkfApi& api = *call.api;
    TokenSession session(api);
    if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session); rc != 0)
        return Fail(rc);
    RSAPUBLICKEYBLOB pub{};
    if (!KeyPublicBlob(api, *wrapper, session.container, &pub)) return Fail(DWORD(NTE_BAD_KEY));
    std::vector<uint8_t> encrypted;
    if (const SkfResult rc =
            RsaPublicEncryptOnToken(api, session.device, pub, key.keyBytes.span(), &encrypted);
        rc != SAR_OK)
        return Fail(rc);
    ByteWriter w;
    WriteHeader(w, SIMPLEBLOB, key.algId);
    w.WriteU32Le(wrapper->algId);
    // The token returns the ciphertext most significant byte first; the blob stores it reversed,
    // and ImportSimple reverses it back.
    std::reverse(encrypted.begin(), encrypted.end());
    w.WriteBytes(encrypted.data(), encrypted.size());
    std::vector<uint8_t> blob = w.Take();
    return ReturnBlob(blob, out, length);
}

// Writes an RSA public key blob: header, magic, bit length, a 32-bit exponent, then the modulus
// least significant byte first.
BOOL ExportPublic(const ProviderCall& call, KeyObject& key, BYTE* out, DWORD* length) {
    if (!IsRsaAlg(key.algId)) return Fail(DWORD(NTE_BAD_KEY));
    // Header (8) + magic (4) + bit length (4) + exponent (4) + modulus; for 2048 bits that is 256
    // + 20 = 276 bytes.
    const DWORD size = key.bits / 8 + 20;
    if (!out || *length < size) return ReturnBytes(nullptr, size, out, length);
    RSAPUBLICKEYBLOB pub{};
    if (const DWORD rc = PublicOf(call, key, &pub); rc != 0) return Fail(rc);
    const size_t k = pub.BitLen / 8;
    ByteWriter w;
    WriteHeader(w, PUBLICKEYBLOB, key.algId);
    w.WriteU32Le(kRsa1);
    w.WriteU32Le(pub.BitLen);
    uint32_t e = 0;
    // Folds the exponent bytes big-endian into 32 bits; any higher bytes shift out.
    for (uint8_t b : pub.PublicExponent) e = e << 8 | b;
    w.WriteU32Le(e);
    // The modulus sits right-aligned in the fixed Modulus array, so the last BitLen / 8 bytes are
    // the number itself.
    std::vector<uint8_t> modulus(pub.Modulus + sizeof pub.Modulus - k, pub.Modulus + sizeof pub.Modulus);
    std::reverse(modulus.begin(), modulus.end());
    w.WriteBytes(modulus.data(), modulus.size());
    std::vector<uint8_t> blob = w.Take();
    return ReturnBlob(blob, out, length);
}

// Builds a PRIVATEKEYBLOB from an in-memory DER private key. When a wrapper is given, everything
// after the 8-byte header is encrypted with CPEncrypt, and the header stays plain.
BOOL ExportPrivate(const ProviderCall& call, HCRYPTPROV hProv, KeyObject& key, HCRYPTKEY hWrap,
                   KeyObject* wrapper, BYTE* out, DWORD* length) {
    if (!IsRsaAlg(key.algId) || !key.isPrivate || key.keyBytes.empty()) return Fail(DWORD(NTE_BAD_KEY));
    // The body holds n and d at two halves each, plus p, q, dp, dq and qinv at one half each: 9
    // halves plus 12 bytes of magic, bit length and exponent. For 2048 bits, half = 128, the body
    // is 1164 and the blob 1172.
    const size_t half = key.bits / 16;
    const DWORD body = DWORD(half * 9 + 12);
    DWORD size = kHeader + body;
    if (wrapper) {
        DWORD sized = body;
        // A CPEncrypt call with no data only reports the encrypted length of a final block of
        // `body` bytes. Padding can make it longer than the plaintext body, so that length sets
        // the size check below.
        if (!CPEncrypt(hProv, hWrap, 0, TRUE, 0, nullptr, &sized, 0)) return Fail(DWORD(NTE_BAD_PUBLIC_KEY));
        size = kHeader + sized;
    }
    if (!out || *length < size) return ReturnBytes(nullptr, size, out, length);
    (void)call;
    // Keys that exist only on the token have no keyBytes and were already refused above, so only
    // software-held private keys reach this parse.
    UniquePkey pkey = RsaFromDer(key.keyBytes.span(), true);
    RsaNumbers n;
    if (!pkey || !RsaToNumbers(pkey.get(), true, &n)) return Fail(DWORD(NTE_BAD_KEY));
    ByteWriter w;
    WriteHeader(w, PRIVATEKEYBLOB, key.algId);
    w.WriteU32Le(kRsa2);
    w.WriteU32Le(key.bits);
    uint32_t e = 0;
    for (size_t i = 0; i < n.e.size(); ++i) e = e << 8 | n.e[i];
    w.WriteU32Le(e);
    // Each field is written at its fixed width in order; the && chain stops at the first number
    // that does not fit.
    const bool ok = WriteLe(w, n.n, half * 2) && WriteLe(w, n.p, half) && WriteLe(w, n.q, half) &&
                    WriteLe(w, n.dp, half) && WriteLe(w, n.dq, half) && WriteLe(w, n.qinv, half) &&
                    WriteLe(w, n.d, half * 2);
    std::vector<uint8_t> blob = w.Take();
    // A partly written blob may already hold key numbers, so it is wiped before the error is
    // returned.
    if (!ok) {
        OPENSSL_cleanse(blob.data(), blob.size());
        return Fail(DWORD(NTE_BAD_KEY));
    }
    if (wrapper) {
        // Grows the buffer to the encrypted size found earlier, so CPEncrypt has room for padding
        // when it encrypts in place after the header.
        blob.resize(size);
        DWORD n2 = body;
        if (!CPEncrypt(hProv, hWrap, 0, TRUE, 0, blob.data() + kHeader, &n2, size - kHeader)) {
            OPENSSL_cleanse(blob.data(), blob.size());
            return Fail(DWORD(NTE_BAD_PUBLIC_KEY));
        }
    }
    return ReturnBlob(blob, out, length);
}

// Checks run in this order: provider, key handle, wrapper handle, length pointer, blob-type and
// flag rules, export permission. Then the blob type picks the writer.
BOOL ExportKey(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTKEY hWrap, DWORD type, DWORD flags, BYTE* out,
               DWORD* length) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    auto key = FindKey(call, hKey);
    if (!key) return Fail(DWORD(NTE_BAD_KEY));
    std::shared_ptr<KeyObject> wrapper;
    if (hWrap) {
        wrapper = FindKey(call, hWrap);
        if (!wrapper) return Fail(DWORD(NTE_BAD_KEY));
    }
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    // A public key blob is never encrypted, so supplying a wrapper key for one is refused.
    if (type == PUBLICKEYBLOB && wrapper) return Fail(DWORD(NTE_BAD_PUBLIC_KEY));
    // OAEP is not implemented: refuse it rather than silently pad the old way.
    if (flags & ~DWORD(CRYPT_SSL2_FALLBACK | CRYPT_DESTROYKEY)) return Fail(DWORD(NTE_BAD_FLAGS));
    // Every blob type except a public key needs the key's exportable or archivable flag.
    if (type != PUBLICKEYBLOB && !(key->flags & (CRYPT_EXPORTABLE | CRYPT_ARCHIVABLE)))
        return Fail(DWORD(NTE_BAD_KEY_STATE));
    switch (type) {
        case SIMPLEBLOB:
            return ExportSimple(call, *key, wrapper.get(), out, length);
        case PUBLICKEYBLOB:
            return ExportPublic(call, *key, out, length);
        case PRIVATEKEYBLOB:
            return ExportPrivate(call, hProv, *key, hWrap, wrapper.get(), out, length);
        case PLAINTEXTKEYBLOB: {
            if (key->keyBytes.empty() || !IsSessionKeyAlg(key->algId)) return Fail(DWORD(NTE_BAD_KEY));
            // Header (8) plus a 32-bit length plus the raw key; a 16-byte key gives 28 bytes.
            const DWORD size = DWORD(key->keyBytes.size() + 12);
            if (!out || *length < size) return ReturnBytes(nullptr, size, out, length);
            ByteWriter w;
            WriteHeader(w, PLAINTEXTKEYBLOB, key->algId);
            w.WriteU32Le(DWORD(key->keyBytes.size()));
            w.WriteBytes(key->keyBytes.data(), key->keyBytes.size());
            std::vector<uint8_t> blob = w.Take();
            return ReturnBlob(blob, out, length);
        }
        case SYMMETRICWRAPKEYBLOB: {
            // Symmetric wrapping is limited to RC2 and 3DES, and the wrapping key must use the
            // same algorithm as the key being wrapped.
            if ((key->algId != CALG_RC2 && key->algId != CALG_3DES) || !wrapper ||
                wrapper->algId != key->algId)
                return Fail(DWORD(NTE_BAD_KEY));
            // The size comes from WrappedLength before any wrapping happens, so size queries do no
            // cryptographic work.
            const DWORD size = DWORD(kHeader + WrappedLength(key->algId, key->keyBytes.size()));
            if (!out || *length < size) return ReturnBytes(nullptr, size, out, length);
            std::vector<uint8_t> wrapped;
            if (const DWORD rc =
                    WrapSymmetricKey(*call.api, key->algId, wrapper->keyBytes, key->keyBytes, &wrapped);
                rc != 0)
                return Fail(rc);
            ByteWriter w;
            WriteHeader(w, SYMMETRICWRAPKEYBLOB, key->algId);
            w.WriteBytes(wrapped.data(), wrapped.size());
            std::vector<uint8_t> blob = w.Take();
            return ReturnBlob(blob, out, length);
        }
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
}

// The session key inside a PKCS #1 type 2 block; every malformed block gives the same answer.
bool SessionKeyFromBlock(const std::vector<uint8_t>& block, ALG_ID alg, SecretBytes* key) {
    // The separator search runs before the other checks, so every rejection reaches the single
    // combined test below.
    size_t zero = 2;
    while (zero < block.size() && block[zero] != 0) ++zero;
    // A block must be at least 11 bytes and start 0x00 0x02, and its first zero must be at index
    // 10 or later, which leaves at least eight non-zero padding bytes at indices 2 to 9.
    if (block.size() < 11 || block[0] != 0 || block[1] != 2 || zero >= block.size() || zero < 10)
        return false;
    // The key is everything after the separator; in a 128-byte block with the zero at index 111, n
    // = 16. DES and 3DES keys must match SessionKeyLength exactly; others may be 1 to 32 bytes.
    const size_t n = block.size() - zero - 1;
    const size_t want = alg == CALG_DES || alg == CALG_3DES ? SessionKeyLength(alg) : 0;
    if (n == 0 || (want && n != want) || n > 32) return false;
    key->Assign(block.data() + zero + 1, n);
    return true;
}

// Decrypts a SIMPLEBLOB's ciphertext with the container's private key on the token and pulls the
// session key out of the decrypted block into `key`.
DWORD ImportSimple(const ProviderCall& call, ByteReader& r, KeyObject* importer, KeyObject& key) {
    if (!importer) return DWORD(NTE_BAD_KEY);
    uint32_t encAlg = 0;
    if (!r.ReadU32Le(&encAlg)) return DWORD(NTE_BAD_DATA);
    // Only RSA and SM2 key-exchange ids are accepted in the encryption-algorithm field.
    if (encAlg != CALG_RSA_KEYX && encAlg != CALG_NQX_SM2_KEYX) return DWORD(NTE_BAD_ALGID);
    // 64 to 256 bytes of ciphertext covers moduli from 512 to 2048 bits.
    if (r.remaining() < 64 || r.remaining() > 256) return DWORD(NTE_BAD_DATA);
    std::vector<uint8_t> block(r.data(), r.data() + r.remaining());
    // Blobs store the ciphertext least significant byte first; the token expects it the other way
    // round.
    std::reverse(block.begin(), block.end());
    const SkfApi& api = *call.api;
    TokenSession session(api);
    if (const DWORD rc = OpenKeyContainer(api, call.context->container, Want::Container, &session); rc != 0)
        return rc;
    // The container PIN is checked before the private-key operation; a PIN failure code is
    // returned as is.
    if (const SkfResult pin = VerifyContainerPin(api, session.application); pin != SAR_OK) return pin;
    const TokenKeyKind kind =
        IsSignatureKind(importer->algId) ? TokenKeyKind::Signature : TokenKeyKind::Exchange;
    std::vector<uint8_t> plain;
    const SkfResult rc = RsaDecryptOnToken(api, session.container, kind, block, &plain);
    // A token decryption error is reported as bad data, the same answer a malformed block gets, so
    // callers cannot tell the two apart.
    if (rc == SAR_RSADECERR) return DWORD(NTE_BAD_DATA);
    if (rc != SAR_OK) return rc;
    const bool ok = SessionKeyFromBlock(plain, key.algId, &key.keyBytes);
    // The decrypted block holds the plain session key, so it is wiped whether or not parsing
    // succeeded.
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok) return DWORD(NTE_BAD_DATA);
    key.keyLength = DWORD(key.keyBytes.size());
    return 0;
}

// Rebuilds an RSA public key from a PUBLICKEYBLOB body and keeps it in memory as DER in keyBytes.
DWORD ImportPublic(ByteReader& r, KeyObject& key) {
    if (!IsRsaAlg(key.algId)) return DWORD(NTE_BAD_ALGID);
    uint32_t magic = 0, bits = 0, e = 0;
    if (!r.ReadU32Le(&magic) || magic != kRsa1 || !r.ReadU32Le(&bits) || !r.ReadU32Le(&e))
        return DWORD(NTE_BAD_DATA);
    // Bit length must be 512 to 2048 and a whole number of bytes. Bytes after the modulus are
    // allowed but not read.
    if (bits < 512 || bits > 2048 || bits % 8 != 0 || r.remaining() < bits / 8) return DWORD(NTE_BAD_DATA);
    bool ok = true;
    RsaNumbers n;
    n.n = ReadLe(r, bits / 8, &ok);
    // Splits the 32-bit exponent into four big-endian bytes for RsaFromNumbers.
    uint8_t eb[4] = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
    n.e = SecretBytes(eb, 4);
    UniquePkey pkey = ok ? RsaFromNumbers(n, false) : UniquePkey();
    // A failed ReadLe leaves `ok` false, and no key is built, so a short modulus and a bad key
    // give the same error.
    if (!pkey || !RsaToDer(pkey.get(), false, &key.keyBytes)) return DWORD(NTE_BAD_DATA);
    key.keyLength = DWORD(key.keyBytes.size());
    key.bits = bits;
    key.isPrivate = false;
    return 0;
}

// Accepts either a native PRIVATEKEYBLOB body or a DER private key, rebuilds it and stores the
// pair in the token container; the KeyObject itself keeps no private key bytes.
DWORD ImportPrivate(const ProviderCall& call, ByteReader& r, KeyObject& key) {
    if (!IsRsaAlg(key.algId)) return DWORD(NTE_BAD_ALGID);
    UniquePkey pkey;
    // Parsing uses a copy of the reader, so `r` still points at the start of the body for the
    // length check and the DER branch.
    ByteReader probe = r;
    uint32_t magic = 0;
    if (probe.ReadU32Le(&magic) && magic == kRsa2) {
        uint32_t bits = 0, e = 0;
        probe.ReadU32Le(&bits);
        // Bit length must be a multiple of 16 so n and d split evenly into two halves of whole
        // bytes.
        if (!probe.ReadU32Le(&e) || bits < 512 || bits > 2048 || bits % 16 != 0) return DWORD(NTE_BAD_DATA);
        const size_t half = bits / 16;
        // The length is checked on the untouched reader, so the 12 bytes of magic, bits and
        // exponent count toward half * 9 + 12.
        if (r.remaining() != half * 9 + 12) return DWORD(NTE_BAD_DATA);
        bool ok = true;
        RsaNumbers n;
        uint8_t eb[4] = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
        n.e = SecretBytes(eb, 4);
        n.n = ReadLe(probe, half * 2, &ok);
        n.p = ReadLe(probe, half, &ok);
        n.q = ReadLe(probe, half, &ok);
        n.dp = ReadLe(probe, half, &ok);
        n.dq = ReadLe(probe, half, &ok);
        n.qinv = ReadLe(probe, half, &ok);
        n.d = ReadLe(probe, half * 2, &ok);
        if (ok) pkey = RsaFromNumbers(n, true);
    } else if (r.remaining() >= 2 && r.data()[0] == 0x30 && r.data()[1] == 0x82) {
        // A body starting with the bytes 0x30 0x82 is handed whole to RsaFromDer; anything else
        // leaves pkey empty and fails below.
        pkey = RsaFromDer(r.rest(), true);
    }
    SecretBytes der;
    if (!pkey || !RsaToDer(pkey.get(), true, &der)) return DWORD(NTE_BAD_DATA);
    TokenSession session(*call.api);
    // The key is re-encoded as DER before it goes to the token, whichever input form it came from.
    if (const DWORD rc = ImportExchangeKeyPair(call, session, der.span()); rc != 0) return rc;
    key.bits = DWORD(RsaBits(pkey.get()));
    // Sets the lowest bit of the container context's key-pair flags once the exchange pair has
    // been stored.
    if (auto context = FindContainerContext(call)) context->keyPairFlags |= 1;
    return 0;
}

// Loads a raw session key from a PLAINTEXTKEYBLOB body of a 32-bit length followed by exactly that
// many key bytes.
DWORD ImportPlain(ByteReader& r, KeyObject& key) {
    if (!IsSessionKeyAlg(key.algId)) return DWORD(NTE_BAD_TYPE);
    uint32_t n = 0;
    // Zero-length keys, keys over 32 bytes and trailing bytes after the key are all rejected.
    if (!r.ReadU32Le(&n) || n == 0 || n > 32 || r.remaining() != n) return DWORD(NTE_BAD_DATA);
    // RC2 and RC4 keys may be shorter than their algorithm's natural length.
    const size_t want = key.algId == CALG_RC2 || key.algId == CALG_RC4 ? 0 : SessionKeyLength(key.algId);
    if (want && n != want) return DWORD(NTE_BAD_DATA);
    key.keyBytes.Assign(r.data(), n);
    key.keyLength = n;
    // For RC2 and RC4 the effective length is set to the byte count just read.
    if (key.algId == CALG_RC2 || key.algId == CALG_RC4) key.effectiveKeyLength = n;
    return 0;
}

// Parses the shared 8-byte header, builds a fresh key object and dispatches on blob type. A handle
// is issued only when the type handler succeeds; otherwise the new object is dropped.
BOOL ImportKey(HCRYPTPROV hProv, const BYTE* data, DWORD dataLength, HCRYPTKEY hImp, DWORD flags,
               HCRYPTKEY* phKey) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    std::shared_ptr<KeyObject> importer;
    // An unknown importer handle fails before the data and output pointers are checked.
    if (hImp) {
        importer = FindKey(call, hImp);
        if (!importer) return Fail(DWORD(NTE_BAD_KEY));
    }
    if (!data || !phKey) return Fail(ERROR_INVALID_PARAMETER);
    ByteReader r(data, dataLength);
    uint8_t type = 0, version = 0;
    uint16_t reserved = 0;
    uint32_t alg = 0;
    // Each header field is read in the order WriteHeader writes it; any short read means bad data.
    if (!r.ReadU8(&type) || !r.ReadU8(&version) || !r.ReadU16Le(&reserved) || !r.ReadU32Le(&alg))
        return Fail(DWORD(NTE_BAD_DATA));
    if (version != 2) return Fail(DWORD(NTE_BAD_VER));
    // A public blob cannot be encrypted, so an importer key with one is an invalid parameter.
    if (type == PUBLICKEYBLOB && importer) return Fail(ERROR_INVALID_PARAMETER);
    // A SIMPLEBLOB's header id names the session key being imported, so it must be a session-key
    // algorithm.
    if (type == SIMPLEBLOB && !IsSessionKeyAlg(alg)) return Fail(DWORD(NTE_BAD_TYPE));
    auto key = NewKeyObject(alg);
    if (!key) return FALSE;
    // The caller's flags are stored on the new key, which is what ExportKey later tests for the
    // exportable and archivable bits.
    key->flags = flags;
    SecretBytes body(r.data(), r.remaining());
    // Only private key blobs are decrypted here with the importer key, in place on the copy, and
    // the body is shrunk to the plaintext length. SIMPLEBLOB and symmetric-wrap blobs use the
    // importer inside their own handlers.
    if (type == PRIVATEKEYBLOB && importer) {
        DWORD n = DWORD(body.size());
        if (!CPDecrypt(hProv, hImp, 0, TRUE, 0, body.data(), &n)) return Fail(DWORD(NTE_BAD_DATA));
        body.Resize(n);
    }
    ByteReader br(body.data(), body.size());
    DWORD rc = 0;
    switch (type) {
        case SIMPLEBLOB:
            rc = ImportSimple(call, br, importer.get(), *key);
            break;
        case PUBLICKEYBLOB:
            rc = ImportPublic(br, *key);
            break;
        case PRIVATEKEYBLOB:
            rc = ImportPrivate(call, br, *key);
            break;
        case PLAINTEXTKEYBLOB:
            rc = ImportPlain(br, *key);
            break;
        case SYMMETRICWRAPKEYBLOB:
            if (alg != CALG_RC2 && alg != CALG_3DES) {
                rc = DWORD(NTE_BAD_TYPE);
            } else if (!importer || importer->algId != alg ||
                       !UnwrapSymmetricKey(alg, importer->keyBytes, br.rest(), &key->keyBytes)) {
                // An importer that is missing, of another algorithm, or fails to unwrap all give
                // the same bad-key error.
                rc = DWORD(NTE_BAD_KEY);
            } else {
                key->keyLength = DWORD(key->keyBytes.size());
                if (alg == CALG_RC2) key->effectiveKeyLength = key->keyLength;
            }
            break;
        default:
            rc = DWORD(NTE_BAD_TYPE);
    }
    if (rc != 0) return Fail(rc);
    // The key is registered under hProv, tying the new handle to this provider context.
    const ULONG_PTR handle = HandleTable::Instance().Add(HandleType::Key, key, hProv);
    if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *phKey = handle;
    return TRUE;
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

// Logs the handles, blob type, flags, buffer pointer and length before the call, never the blob
// bytes.
extern "C" BOOL WINAPI CPExportKey(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTKEY hPubKey, DWORD dwBlobType,
                                   DWORD dwFlags, BYTE* pbData, DWORD* pcbDataLen) {
    // The length is read only when the pointer is non-null, since a null length pointer is still
    // passed on to fail inside ExportKey.
    CspLogLine(
        "CPExportKey: phProv: 0x%p, hKey: 0x%p, hPubKey: 0x%p, dwBlobType: 0x%08lX, dwFlags: 0x%08lX, "
        "pbData: 0x%p, "
        "dwDataLen: 0x%08lX\r\n",
        P(hProv), P(hKey), P(hPubKey), dwBlobType, dwFlags, static_cast<void*>(pbData),
        pcbDataLen ? *pcbDataLen : 0);
    const BOOL ok = ExportKey(hProv, hKey, hPubKey, dwBlobType, dwFlags, pbData, pcbDataLen);
    if (ok) CspLogLine("CPExportKey: SUCCEED\r\n");
    return CspLogResult("CPExportKey", ok);
}

// Entry point for blob import; the blob data is not logged, only its length.
extern "C" BOOL WINAPI CPImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD cbDataLen, HCRYPTKEY hPubKey,
                                   DWORD dwFlags, HCRYPTKEY* phKey) {
    CspLogLine("CPImportKey: phProv: 0x%p, hImpKey: 0x%p, dwDataLen: 0x%08lX, dwFlags: 0x%08lX\r\n", P(hProv),
               P(hPubKey), cbDataLen, dwFlags);
    const BOOL ok = ImportKey(hProv, pbData, cbDataLen, hPubKey, dwFlags, phKey);
    // `*phKey` is read only on success, when ImportKey has both checked the pointer and filled it.
    if (ok) CspLogLine("CPImportKey: SUCCEED: phKey: 0x%p\r\n", P(*phKey));
    return CspLogResult("CPImportKey", ok);
}
