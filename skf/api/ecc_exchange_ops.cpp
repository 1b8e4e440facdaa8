// SM2 key exchange: the enveloped import of an encryption key pair, session keys wrapped to an SM2
// public key or imported under the container's encryption key, and key agreement.
#include <cstring>

#include "base/byte_reader.h"
#include "key_fields.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kImportEccKeyPair = link::Command("GM_IMPORT_ECC_KEYPAIR");
constexpr auto& kEccExportSessionKey = link::Command("GM_ECC_EXPORT_SESSION_KEY");
constexpr auto& kImportSessionKey = link::Command("GM_IMPORT_SESSION_KEY");
constexpr auto& kAgreementData = link::Command("GM_ECC_AGREEMENT_DATA");
constexpr auto& kAgreementDataAndKey = link::Command("GM_ECC_AGREEMENT_DATA_AND_KEY");
constexpr auto& kAgreementKey = link::Command("GM_ECC_AGREEMENT_KEY");
constexpr uint16_t kAgreementKeyAnswer = kAgreementKey.request.le;
// This is the session key length; with the 97 bytes of overhead below, an exported key's
// ciphertext is 113 bytes.
constexpr size_t kSessionKey = 16;
// An SM2 ciphertext carries C1 (65 bytes) and C3 (32 bytes) besides C2.
constexpr size_t kSm2CipherOverhead = 97;
// A wrapped key larger than this is no session key.
constexpr size_t kWrappedKeyMax = 256;
// Agreement identifiers must be 1 to 1024 bytes; IdOk rejects null and empty ones.
constexpr ULONG kIdMax = 1024;

bool IdOk(const BYTE_SKF* id, ULONG length) {
    return id && length > 0 && length <= kIdMax;
}

// An id goes out as its length in u32 little-endian, then its bytes.
void WriteId(ByteWriter& w, const BYTE_SKF* id, ULONG length) {
    w.WriteU32Le(length);
    w.WriteBytes(id, length);
}

// BitLen (256), X and Y: the temporary public key of an agreement answer.
bool ReadTempKey(ByteReader& r, ECCPUBLICKEYBLOB* out) {
    uint32_t bits = 0;
    std::span<const uint8_t> xy;
    // The bit length must be kSm2Bits, and exactly 2 * kSm2Q bytes of X then Y must follow. The
    // reader is left after them for the caller's further fields.
    if (!r.ReadU32Le(&bits) || bits != kSm2Bits || !r.ReadBytes(2 * kSm2Q, &xy)) return false;
    *out = EccPublicRecord(xy);
    return true;
}

}  // namespace

// The key size comes from the envelope; only 256-bit SM2 keys are sent.
ULONG SkfLibrary::ImportEccKeyPair(HCONTAINER handle, const ENVELOPEDKEYBLOB* envelope) {
    const auto container = handles_.FindContainer(handle);
    if (!container) return SAR_INVALIDHANDLEERR;
    // A null envelope is reported as SAR_INDATAERR, separately from the handle check.
    if (!envelope) return SAR_INDATAERR;
    if (envelope->ulBits != kSm2Bits || envelope->PubKey.BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    ByteWriter w;
    // Request layout: container ids, version, symmetric algorithm, bit length, the whole encrypted
    // private key field, then X and Y as the last kSm2Q bytes of their 64-byte fields, then the
    // cipher record. WriteCipherRecord is given the 256-byte wrapped-key limit, and its failure
    // becomes SAR_INDATALENERR.
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(envelope->Version);
    w.WriteU32Le(envelope->ulSymmAlgID);
    w.WriteU32Le(envelope->ulBits);
    w.WriteBytes(envelope->cbEncryptedPriKey, sizeof envelope->cbEncryptedPriKey);
    w.WriteBytes(envelope->PubKey.XCoordinate + 64 - kSm2Q, kSm2Q);
    w.WriteBytes(envelope->PubKey.YCoordinate + 64 - kSm2Q, kSm2Q);
    if (!WriteCipherRecord(w, envelope->ECCCipherBlob, kWrappedKeyMax)) return SAR_INDATALENERR;
    return ResultOf(Send(container->device, kImportEccKeyPair, 0, 0, w.Take(), 0));
}

// Answer: key id, T (u32), then T bytes 04 X Y C2 C3; C2 is the 16-byte session key encrypted.
ULONG SkfLibrary::EccExportSessionKey(HCONTAINER handle, ULONG algId, const ECCPUBLICKEYBLOB* key,
                                      ECCCIPHERBLOB* wrapped, void** sessionKey) {
    const auto container = handles_.FindContainer(handle);
    if (!container) return SAR_INVALIDHANDLEERR;
    if (!key || !wrapped || !sessionKey) return SAR_INDATAERR;
    if (key->BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    WriteEccPublicKey(w, *key);
    w.WriteU32Le(algId);
    const ApduReply reply = Send(container->device, kEccExportSessionKey, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    std::span<const uint8_t> keyId, cipher;
    uint32_t total = 0;
    // The 2-byte key id comes first. The ciphertext length must be exactly 113, and the ciphertext
    // is passed with the 16-byte key length to FillCipherRecord to fill the caller's blob.
    if (!r.ReadBytes(2, &keyId) || !r.ReadU32Le(&total) || total != kSm2CipherOverhead + kSessionKey ||
        !r.ReadBytes(total, &cipher) || !r.empty() || !FillCipherRecord(cipher, kSessionKey, wrapped))
        return SAR_FAIL;
    *sessionKey = ContainerSessionKey(*container, algId, keyId);
    return SAR_OK;
}

ULONG SkfLibrary::ImportSessionKey(HCONTAINER handle, ULONG algId, const BYTE_SKF* wrapped, ULONG length,
                                   void** sessionKey) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !wrapped || !sessionKey) return SAR_INVALIDHANDLEERR;
    // The wrapped key must be 1 to kMaxCommandData bytes. It is sent as container ids, algorithm,
    // u32 length and the bytes, and the token answers with the new key's 2-byte id.
    if (length == 0 || length > kMaxCommandData) return SAR_INDATALENERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(algId);
    w.WriteU32Le(length);
    w.WriteBytes(wrapped, length);
    const ApduReply reply = Send(container->device, kImportSessionKey, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != 2) return SAR_FAIL;
    *sessionKey = ContainerSessionKey(*container, algId, reply.data);
    return SAR_OK;
}

// The sponsor's first step; the agreement handle names the token's agreement id.
ULONG SkfLibrary::GenerateAgreementData(HCONTAINER handle, ULONG algId, ECCPUBLICKEYBLOB* temp,
                                        const BYTE_SKF* id, ULONG idLength, void** agreement) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !temp || !agreement) return SAR_INVALIDHANDLEERR;
    if (!IdOk(id, idLength)) return SAR_INDATAERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(algId);
    WriteId(w, id, idLength);
    const ApduReply reply = Send(container->device, kAgreementData, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    ECCPUBLICKEYBLOB key;
    uint32_t agreementId = 0;
    // The answer is the temporary public key, then a nonzero u32 agreement id, and nothing more.
    // Zero is refused because GenerateKeyWithEcc treats an agreement id of 0 as no agreement
    // handle.
    if (!ReadTempKey(r, &key) || !r.ReadU32Le(&agreementId) || agreementId == 0 || !r.empty())
        return SAR_FAIL;
    *temp = key;
    // The key record copies the device, application and container ids, so the final step needs
    // only this handle and not the container's.
    KeyRef made;
    made.device = container->device;
    made.agreementId = agreementId;
    made.algId = algId;
    made.containerId = container->containerId;
    made.appId = container->appId;
    *agreement = handles_.AddKey(made);
    return SAR_OK;
}

// The responder's side in one step. Both sponsor keys must pass WriteEccPublicKey, and the
// sponsor's id is written before the own id. The answer is the own temporary key plus the 2-byte
// id of the derived session key.
ULONG SkfLibrary::GenerateAgreementDataAndKey(HCONTAINER handle, ULONG algId, const ECCPUBLICKEYBLOB* sponsor,
                                              const ECCPUBLICKEYBLOB* sponsorTemp, ECCPUBLICKEYBLOB* temp,
                                              const BYTE_SKF* id, ULONG idLength, const BYTE_SKF* sponsorId,
                                              ULONG sponsorIdLength, void** sessionKey) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !sponsor || !sponsorTemp || !temp || !sessionKey) return SAR_INVALIDHANDLEERR;
    if (!IdOk(id, idLength) || !IdOk(sponsorId, sponsorIdLength)) return SAR_INDATAERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteU32Le(algId);
    if (!WriteEccPublicKey(w, *sponsor) || !WriteEccPublicKey(w, *sponsorTemp)) return SAR_INVALIDPARAMERR;
    WriteId(w, sponsorId, sponsorIdLength);
    WriteId(w, id, idLength);
    const ApduReply reply = Send(container->device, kAgreementDataAndKey, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    ECCPUBLICKEYBLOB key;
    std::span<const uint8_t> keyId;
    if (!ReadTempKey(r, &key) || !r.ReadBytes(2, &keyId) || !r.empty()) return SAR_FAIL;
    *temp = key;
    *sessionKey = ContainerSessionKey(*container, algId, keyId);
    return SAR_OK;
}

// The sponsor's second step. Only a handle made by GenerateAgreementData carries a nonzero
// agreement id, which is sent with the application and container ids, the responder's two keys and
// the id.
ULONG SkfLibrary::GenerateKeyWithEcc(void* agreementHandle, const ECCPUBLICKEYBLOB* responder,
                                     const ECCPUBLICKEYBLOB* responderTemp, const BYTE_SKF* id,
                                     ULONG idLength, void** sessionKey) {
    const auto agreement = handles_.FindKey(agreementHandle);
    if (!agreement || agreement->agreementId == 0 || !responder || !responderTemp || !sessionKey)
        return SAR_INVALIDHANDLEERR;
    if (!IdOk(id, idLength)) return SAR_INDATAERR;
    ByteWriter w;
    w.WriteBytes(agreement->appId);
    w.WriteBytes(agreement->containerId);
    w.WriteU32Le(agreement->agreementId);
    if (!WriteEccPublicKey(w, *responder) || !WriteEccPublicKey(w, *responderTemp))
        return SAR_INVALIDPARAMERR;
    WriteId(w, id, idLength);
    const ApduReply reply = Send(agreement->device, kAgreementKey, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // The answer must be exactly the command's le long; only its first 2 bytes, the key id, are
    // used.
    if (reply.data.size() != kAgreementKeyAnswer) return SAR_FAIL;
    // A container reference is rebuilt from the agreement record, so the session key is tied to
    // the same container without a container handle.
    const ContainerRef container{agreement->device, agreement->appId, agreement->containerId};
    *sessionKey = ContainerSessionKey(container, agreement->algId, std::span(reply.data).first(2));
    return SAR_OK;
}

}  // namespace nqx::skf
