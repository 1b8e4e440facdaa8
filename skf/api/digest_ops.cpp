// Digests on the token: one digest in progress per device, as the commands carry no identifier.
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kDigestInit = link::Command("GM_DIGEST_INIT");
constexpr auto& kDigest = link::Command("GM_DIGEST");
constexpr auto& kDigestUpdate = link::Command("GM_DIGEST_UPDATE");
constexpr auto& kDigestFinal = link::Command("GM_DIGEST_FINAL");
constexpr ULONG kAlgSm3 = 1;
constexpr ULONG kAlgSha1 = 2;
// Data of up to 2048 bytes goes in one GM_DIGEST command; larger inputs are split into pieces of
// this size.
constexpr size_t kPiece = 2048;
constexpr ULONG kMaxIdLength = 0xFFFF;

// SHA-1 yields 20 bytes; every other algorithm id, SM3 included, is taken as 32.
ULONG DigestLength(ULONG algId) {
    return algId == kAlgSha1 ? 20 : 32;
}

}  // namespace

ULONG SkfLibrary::DigestInit(DEVHANDLE handle, ULONG algId, const ECCPUBLICKEYBLOB* publicKey,
                             const uint8_t* id, ULONG idLength, void** hash) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !hash) return SAR_INVALIDHANDLEERR;
    ByteWriter w;
    // Identity data is sent only for SM3 with a nonzero id length. It is the optional public key
    // (bit length, then right-aligned X and Y), then the id length as u32 and the id. In every
    // other case the request data is empty.
    if (algId == kAlgSm3 && idLength > 0) {
        if (!id || idLength > kMaxIdLength) return SAR_INVALIDPARAMERR;
        if (publicKey) {
            // Only a key whose coordinates fit their fields is sent.
            if (publicKey->BitLen == 0 || publicKey->BitLen > 512 || publicKey->BitLen % 8 != 0)
                return SAR_INVALIDPARAMERR;
            // Example: BitLen 256 gives q = 32, so the last 32 bytes of each 64-byte coordinate
            // field are sent.
            const size_t q = publicKey->BitLen / 8;
            w.WriteU32Le(publicKey->BitLen);
            w.WriteBytes(publicKey->XCoordinate + 64 - q, q);
            w.WriteBytes(publicKey->YCoordinate + 64 - q, q);
        }
        w.WriteU32Le(idLength);
        w.WriteBytes(id, idLength);
    }
    const ULONG result = ResultOf(Send(*device, kDigestInit, 0, uint8_t(algId), w.Take(), 0));
    if (result != SAR_OK) return result;
    *hash = handles_.AddHash({*device, algId});
    return SAR_OK;
}

// Answer: digest length (u32), then exactly that many bytes, as long as the algorithm's digest.
ULONG SkfLibrary::DigestAnswer(const HashRef& hash, const ApduReply& reply, BYTE_SKF* out, ULONG* outLength) {
    // out must hold the algorithm's digest length; the callers check *outLength against it before
    // sending.
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t length = 0;
    std::span<const uint8_t> digest;
    if (!r.ReadU32Le(&length) || length != DigestLength(hash.algId) || !r.ReadBytes(length, &digest) ||
        !r.empty())
        return SAR_FAIL;
    std::memcpy(out, digest.data(), length);
    *outLength = length;
    return SAR_OK;
}

ULONG SkfLibrary::Digest(void* handle, const BYTE_SKF* data, ULONG length, BYTE_SKF* out, ULONG* outLength) {
    const auto hash = handles_.FindHash(handle);
    if (!hash || (!data && length) || !outLength) return SAR_INVALIDHANDLEERR;
    const ULONG digestLength = DigestLength(hash->algId);
    if (!out) {
        *outLength = digestLength;
        return SAR_OK;
    }
    if (*outLength < digestLength) {
        *outLength = digestLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    // The expected answer is the 4-byte length plus the digest, for example 36 bytes for SM3.
    const uint16_t le = uint16_t(digestLength + 4);
    if (length <= kPiece)
        return DigestAnswer(*hash, Send(hash->device, kDigest, 0, 0, {data, length}, le), out, outLength);
    // Data over 2048 bytes goes through DigestUpdate in pieces, and GM_DIGEST_FINAL then returns
    // the digest. Example: 5000 bytes are sent as 2048, 2048 and 904.
    const ULONG result = DigestUpdate(handle, data, length);
    if (result != SAR_OK) return result;
    return DigestAnswer(*hash, Send(hash->device, kDigestFinal, 0, 0, {}, le), out, outLength);
}

ULONG SkfLibrary::DigestUpdate(void* handle, const BYTE_SKF* data, ULONG length) {
    const auto hash = handles_.FindHash(handle);
    if (!hash || (!data && length)) return SAR_INVALIDHANDLEERR;
    size_t done = 0;
    // This is a do-while, so a zero length still sends one empty update command.
    do {
        const size_t piece = std::min<size_t>(kPiece, length - done);
        const ULONG result = ResultOf(Send(hash->device, kDigestUpdate, 0, 0, {data + done, piece}, 0));
        if (result != SAR_OK) return result;
        done += piece;
    } while (done < length);
    return SAR_OK;
}

ULONG SkfLibrary::DigestFinal(void* handle, BYTE_SKF* out, ULONG* outLength) {
    const auto hash = handles_.FindHash(handle);
    if (!hash || !outLength) return SAR_INVALIDHANDLEERR;
    const ULONG digestLength = DigestLength(hash->algId);
    // A null out is a length query: it returns the digest size without talking to the token.
    if (!out) {
        *outLength = digestLength;
        return SAR_OK;
    }
    if (*outLength < digestLength) {
        *outLength = digestLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    return DigestAnswer(*hash, Send(hash->device, kDigestFinal, 0, 0, {}, uint16_t(digestLength + 4)), out,
                        outLength);
}

}  // namespace nqx::skf
