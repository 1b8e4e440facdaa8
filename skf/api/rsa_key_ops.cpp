// RSA key pairs of containers: generation, enveloped import, signing, the raw exchange with a
// container key (GM_RSA_CRYPT), and session keys made and wrapped to an RSA public key.
#include <cstring>

#include "base/byte_reader.h"
#include "base/unique_resource.h"
#include "key_fields.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

// These are references to rows of the link's command table, bound at compile time. The
// five-argument Send takes its Le from the row it is given.
constexpr auto& kGenExtRsaKey = link::Command("GM_GEN_EXT_RSA_KEY");
constexpr auto& kGenRsaKeyPair = link::Command("GM_GEN_RSA_KEYPAIR");
constexpr auto& kImportRsaKeyPair = link::Command("GM_IMPORT_RSA_KEYPAIR");
constexpr auto& kRsaSign = link::Command("GM_RSA_SIGN");
constexpr auto& kRsaExportSessionKey = link::Command("GM_RSA_EXPORT_SESSION_KEY");
constexpr auto& kRsaCrypt = link::Command("GM_RSA_CRYPT");
// This size is reported to length queries of signing and the raw exchange: 256 bytes, the block of
// a 2048-bit RSA key. The real output may be shorter.
constexpr ULONG kLargestRsa = 256;

}  // namespace

// Builds a key record that ties the token's key id to the container's device, application and
// container ids. It then registers the record, so the returned pointer is a handle that FindKey
// and CloseHandle recognise. keyId must hold at least two bytes, and only its first two are used.
void* SkfLibrary::ContainerSessionKey(const ContainerRef& container, ULONG algId,
                                      std::span<const uint8_t> keyId) {
    KeyRef key;
    key.device = container.device;
    key.algId = algId;
    key.keyId = {keyId[0], keyId[1]};
    key.containerId = container.containerId;
    key.appId = container.appId;
    return handles_.AddKey(key);
}

// Has the token generate a key pair and return every part of it to the caller; nothing is stored
// in a container. The bit length goes out as two little-endian bytes, so 2048 becomes 00 08.
ULONG SkfLibrary::GenExtRsaKey(DEVHANDLE handle, ULONG bits, RSAPRIVATEKEYBLOB* blob) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !blob) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(bits)) return SAR_INVALIDPARAMERR;
    const uint8_t data[2] = {uint8_t(bits), uint8_t(bits >> 8)};
    ApduReply reply = Send(*device, kGenExtRsaKey, 0, 0, data);
    // The answer holds private key material, so it is wiped on every return path, the failures
    // below included.
    ScopeExit wipe([&reply] { SecureZeroMemory(reply.data.data(), reply.data.size()); });
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // m is the modulus length and h the length of each prime-sized part. For 1024 bits, m = 128
    // and h = 64, so a well-formed answer is 128 + 4 + 128 + 5 × 64 = 580 bytes.
    const size_t m = bits / 8, h = bits / 16;
    RSAPRIVATEKEYBLOB out{};
    out.AlgID = kAlgRsa;
    out.BitLen = bits;
    // The order of these rows is the order of the fields in the token's answer. Each field is read
    // at its exact length and handed to PlaceRight with its member's full size.
    const struct {
        uint8_t* field;
        size_t size, length;
    } rows[] = {{out.Modulus, sizeof out.Modulus, m},
                {out.PublicExponent, sizeof out.PublicExponent, 4},
                {out.PrivateExponent, sizeof out.PrivateExponent, m},
                {out.Prime1, sizeof out.Prime1, h},
                {out.Prime2, sizeof out.Prime2, h},
                {out.Prime1Exponent, sizeof out.Prime1Exponent, h},
                {out.Prime2Exponent, sizeof out.Prime2Exponent, h},
                {out.Coefficient, sizeof out.Coefficient, h}};
    ByteReader r(reply.data);
    for (const auto& row : rows) {
        std::span<const uint8_t> value;
        // A short answer fails here, before anything reaches the caller's blob.
        if (!r.ReadBytes(row.length, &value)) return SAR_FAIL;
        PlaceRight(row.field, row.size, value);
    }
    // Trailing bytes also make the answer malformed.
    if (!r.empty()) return SAR_FAIL;
    *blob = out;
    // The local copy is wiped once it has been handed to the caller.
    SecureZeroMemory(&out, sizeof out);
    return SAR_OK;
}

// Generates a key pair inside the container and returns only its public part. The request is the
// container ids followed by the bit length as two little-endian bytes. Le asks for the modulus
// plus a four-byte exponent, so 2048 bits gives Le 260.
ULONG SkfLibrary::GenRsaKeyPair(HCONTAINER handle, ULONG bits, uint8_t p1, RSAPUBLICKEYBLOB* blob) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !blob) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(bits)) return SAR_INVALIDPARAMERR;
    const size_t m = bits / 8;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU16Le(uint16_t(bits));
    const ApduReply reply = Send(container->device, kGenRsaKeyPair, p1, 0, w.Take(), uint16_t(m + 4));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // An answer of any other length fails: a 1024-bit request answered with 131 bytes is refused,
    // not padded.
    if (reply.data.size() != m + 4) return SAR_FAIL;
    *blob = RsaPublicRecord(std::span(reply.data).first(m), std::span(reply.data).subspan(m));
    return SAR_OK;
}

// Sends both enveloped parts after the container ids and the symmetric algorithm id, each part
// preceded by its 32-bit little-endian length. Only the token unwraps them.
ULONG SkfLibrary::ImportRsaKeyPair(HCONTAINER handle, ULONG symmAlgId, const BYTE_SKF* wrapped,
                                   ULONG wrappedLength, const BYTE_SKF* encrypted, ULONG encryptedLength) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !wrapped || !encrypted) return SAR_INVALIDHANDLEERR;
    // Both parts must be non-empty. The second bound is written as a subtraction so the sum of the
    // two lengths cannot overflow.
    if (wrappedLength == 0 || encryptedLength == 0 || wrappedLength > kMaxCommandData ||
        encryptedLength > kMaxCommandData - wrappedLength)
        return SAR_INDATALENERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(symmAlgId);
    w.WriteU32Le(wrappedLength);
    w.WriteBytes(wrapped, wrappedLength);
    w.WriteU32Le(encryptedLength);
    w.WriteBytes(encrypted, encryptedLength);
    std::vector<uint8_t> data = w.Take();
    // Le 0: only the status word matters for an import.
    const ULONG result = ResultOf(Send(container->device, kImportRsaKeyPair, 0, 0, data, 0));
    // The request carries key material, so it is wiped after sending, whatever the outcome.
    SecureZeroMemory(data.data(), data.size());
    return result;
}

// Signs with the container's RSA key. The request is the container ids followed by the caller's
// data; the answer is a length and the signature.
ULONG SkfLibrary::RsaSignData(HCONTAINER handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* signature,
                              ULONG* signatureLength) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !data || !signatureLength) return SAR_INVALIDHANDLEERR;
    // The input length is checked before the size query, so even a query with empty input fails.
    if (length == 0 || length > kMaxCommandData) return SAR_INDATALENERR;
    if (!signature) {
        *signatureLength = kLargestRsa;
        return SAR_OK;
    }
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteBytes(data, length);
    const ApduReply reply = Send(container->device, kRsaSign, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t size = 0;
    std::span<const uint8_t> value;
    // The answer must be a 32-bit little-endian length and exactly that many bytes, with the
    // length in bits passing RsaBitsOk. Trailing bytes also fail.
    if (!r.ReadU32Le(&size) || !RsaBitsOk(size * 8) || !r.ReadBytes(size, &value) || !r.empty())
        return SAR_FAIL;
    // A short buffer gets the needed size and no bytes.
    if (*signatureLength < size) {
        *signatureLength = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(signature, value.data(), size);
    *signatureLength = size;
    return SAR_OK;
}

// The caller's parameter byte and a zero byte follow the ids; the token's answer is copied as it
// comes, when it fits.
ULONG SkfLibrary::ExtKeyOperation(HCONTAINER handle, uint8_t param, uint8_t p1, uint8_t p2,
                                  const BYTE_SKF* data, ULONG length, BYTE_SKF* output, ULONG* outputLength) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !data || !outputLength) return SAR_INVALIDHANDLEERR;
    // Unlike signing, an empty input is allowed here.
    if (length > kMaxCommandData) return SAR_INDATALENERR;
    // With a null output buffer only the largest size is reported, and nothing is sent.
    if (!output) {
        *outputLength = kLargestRsa;
        return SAR_OK;
    }
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU8(param);
    w.WriteU8(0);
    w.WriteBytes(data, length);
    // p1 and p2 pass into the header unchanged. Le 0 accepts whatever length the token answers.
    const ApduReply reply = Send(container->device, kRsaCrypt, p1, p2, w.Take(), 0);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // A buffer shorter than the answer gets the answer's size and no bytes.
    if (reply.data.size() > *outputLength) {
        *outputLength = ULONG(reply.data.size());
        return SAR_BUFFER_TOO_SMALL;
    }
    // An empty answer copies nothing and reports zero.
    if (!reply.data.empty()) std::memcpy(output, reply.data.data(), reply.data.size());
    *outputLength = ULONG(reply.data.size());
    return SAR_OK;
}

// The token makes a session key and wraps it under the caller's RSA public key. It answers a
// two-byte key id followed by the wrapped key, which has the modulus length. The id becomes a
// container session-key handle.
ULONG SkfLibrary::RsaExportSessionKey(HCONTAINER handle, ULONG algId, const RSAPUBLICKEYBLOB* key,
                                      BYTE_SKF* wrapped, ULONG* wrappedLength, void** sessionKey) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !sessionKey || !key || !wrappedLength) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(key->BitLen)) return SAR_INVALIDPARAMERR;
    const size_t m = key->BitLen / 8;
    // The size query and the short-buffer case are settled from the key's bit length before
    // anything is sent.
    if (!wrapped) {
        *wrappedLength = ULONG(m);
        return SAR_OK;
    }
    if (*wrappedLength < m) {
        *wrappedLength = ULONG(m);
        return SAR_BUFFER_TOO_SMALL;
    }
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(algId);
    WriteRsaPublicKey(w, *key, false);
    // For a 1024-bit key, Le is 130: two id bytes and 128 wrapped bytes.
    const ApduReply reply = Send(container->device, kRsaExportSessionKey, 0, 0, w.Take(), uint16_t(m + 2));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != m + 2) return SAR_FAIL;
    // The two id bytes are skipped here; they go into the handle below.
    std::memcpy(wrapped, reply.data.data() + 2, m);
    *wrappedLength = ULONG(m);
    *sessionKey = ContainerSessionKey(*container, algId, std::span(reply.data).first(2));
    return SAR_OK;
}

}  // namespace nqx::skf
