// Session keys that cross the token's boundary under public keys (made and exported wrapped,
// imported and unwrapped with the container's encryption key) and SM2 key agreement.
#include <openssl/rsa.h>

#include <cstring>

#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr size_t kSessionKey = 16;
constexpr size_t kIdMax = 1024;
constexpr size_t kAgreementsMax = 16;

// The wiped key bytes of a session key the token makes.
struct SessionKeyBytes {
    uint8_t bytes[kSessionKey] = {};
    ~SessionKeyBytes() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool ReadId(ByteReader& r, std::span<const uint8_t>* id) {
    uint32_t length = 0;
    return r.ReadU32Le(&length) && length >= 1 && length <= kIdMax && r.ReadBytes(length, id);
}

// An SM2 ciphertext record (X and Y in the last 32 bytes of 64-byte fields, HASH, CipherLen, Cipher).
bool ReadCipherRecord(std::span<const uint8_t> bytes, Sm2Cipher* out) {
    ByteReader r(bytes);
    std::span<const uint8_t> x, y;
    uint32_t length = 0;
    std::span<const uint8_t> cipher;
    if (!r.ReadBytes(64, &x) || !r.ReadBytes(64, &y) || !r.CopyBytes(out->hash.data(), 32) ||
        !r.ReadU32Le(&length) || length == 0 || !r.ReadBytes(length, &cipher) || !r.empty())
        return false;
    for (size_t i = 0; i < 64 - kSm2Q; ++i)
        if (x[i] != 0 || y[i] != 0) return false;
    std::memcpy(out->x.data(), x.data() + 64 - kSm2Q, kSm2Q);
    std::memcpy(out->y.data(), y.data() + 64 - kSm2Q, kSm2Q);
    out->cipher.assign(cipher.begin(), cipher.end());
    return true;
}

Bytes PublicOf(std::span<const uint8_t> priv) {
    std::array<uint8_t, 65> point;
    if (!Sm2PublicPoint(priv, &point)) return {};
    return Bytes(point.begin() + 1, point.end());
}

bool ZOf(std::span<const uint8_t> xy, std::span<const uint8_t> id, uint8_t z[32]) {
    return xy.size() == 2 * kSm2Q && Sm2Z(xy.first(kSm2Q), xy.subspan(kSm2Q), id, z);
}

Bytes Joined(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    Bytes out(x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

}  // namespace

uint16_t GmToken::NewSessionKey(uint32_t algorithm, std::span<const uint8_t> key,
                                const std::array<uint8_t, 4>& owner, ByteWriter* out) {
    uint16_t id = 0;
    const uint16_t status = crypto_.AddKey(algorithm, key, owner, &id);
    if (status == sw::kOk) {
        out->WriteU8(uint8_t(id >> 8));
        out->WriteU8(uint8_t(id));
    }
    return status;
}

// app, cont, algorithm, the RSA public key: a fresh session key, its id and the key wrapped
// (PKCS #1 v1.5) to that public key.
FamilyAnswer GmToken::RsaExportSessionKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    if (!KeyContainer(r, false, &answer, &ids)) return answer;
    uint32_t algorithm = 0;
    if (!r.ReadU32Le(&algorithm)) return Sw(sw::kInDataLen);
    size_t m = 0;
    UniquePkey key = ReadRsaPublicKey(r, false, &m);
    if (!key || !r.empty()) return Sw(sw::kInDataLen);
    if (request.le != m + 2) return Sw(sw::kWrongLength);
    SessionKeyBytes fresh;
    token_.Random(fresh.bytes, kSessionKey);
    Bytes wrapped;
    if (!RsaRunAtWidth(key.get(), m, RsaOp::kEncrypt, RSA_PKCS1_PADDING, fresh.bytes, &wrapped))
        return Sw(sw::kInternal);
    ByteWriter w;
    const uint16_t status = NewSessionKey(algorithm, fresh.bytes, ids, &w);
    if (status != sw::kOk) return Sw(status);
    w.WriteBytes(wrapped);
    return Sw(sw::kOk, w.Take());
}

// app, cont, the SM2 public key, algorithm: key id, T, then 04 X Y C2 C3 of the wrapped key.
FamilyAnswer GmToken::EccExportSessionKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    if (!KeyContainer(r, false, &answer, &ids)) return answer;
    std::span<const uint8_t> x, y;
    uint32_t algorithm = 0;
    if (!ReadEccPublicKey(r, &x, &y) || !r.ReadU32Le(&algorithm) || !r.empty()) return Sw(sw::kInDataLen);
    UniquePkey key = Sm2FromPublic(x, y);
    if (!key) return Sw(sw::kInvalidParam);
    SessionKeyBytes fresh;
    token_.Random(fresh.bytes, kSessionKey);
    Sm2Cipher cipher;
    if (!Sm2Encrypt(key.get(), fresh.bytes, &cipher)) return Sw(sw::kInternal);
    ByteWriter w;
    const uint16_t status = NewSessionKey(algorithm, fresh.bytes, ids, &w);
    if (status != sw::kOk) return Sw(status);
    w.WriteU32Le(uint32_t(1 + 2 * kSm2Q + cipher.cipher.size() + cipher.hash.size()));
    WriteSm2Cipher(w, cipher);
    return Sw(sw::kOk, w.Take());
}

// app, cont, algorithm, wrapped length, wrapped key: unwrapped with the container's encryption
// key (RSA: PKCS #1 v1.5; SM2: a ciphertext record).
FamilyAnswer GmToken::ImportSessionKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    ContainerObject* container = KeyContainer(r, true, &answer, &ids);
    if (!container) return answer;
    uint32_t algorithm = 0, length = 0;
    std::span<const uint8_t> wrapped;
    if (!r.ReadU32Le(&algorithm) || !r.ReadU32Le(&length) || !r.ReadBytes(length, &wrapped) || !r.empty())
        return Sw(sw::kInDataLen);
    const uint8_t kind = container->keys[kEncryptionSlot].kind;
    UniquePkey key = ContainerKey(*container, kEncryptionSlot, kind == 0 ? kKeyRsa : kind, &answer);
    if (!key) return answer;
    Bytes plain;
    bool ok = false;
    if (kind == kKeyRsa) {
        ok = wrapped.size() == RsaBits(key.get()) / 8 &&
             RsaRun(key.get(), RsaOp::kDecrypt, RSA_PKCS1_PADDING, wrapped, &plain);
    } else {
        Sm2Cipher cipher;
        if (!ReadCipherRecord(wrapped, &cipher)) return Sw(sw::kInDataLen);
        ok = Sm2Decrypt(key.get(), cipher, &plain);
    }
    if (!ok || plain.size() != kSessionKey) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return Sw(sw::kDecryptFailed);
    }
    ByteWriter w;
    const uint16_t status = NewSessionKey(algorithm, plain, ids, &w);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (status != sw::kOk) return Sw(status);
    return Sw(sw::kOk, w.Take());
}

// The sponsor's first step: app, cont, algorithm, id length, id. A temporary key pair is made and
// kept under an agreement id with the id; its public half is answered.
FamilyAnswer GmToken::AgreementData(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    ContainerObject* container = KeyContainer(r, true, &answer, &ids);
    if (!container) return answer;
    uint32_t algorithm = 0;
    std::span<const uint8_t> id;
    if (!r.ReadU32Le(&algorithm) || !ReadId(r, &id) || !r.empty()) return Sw(sw::kInDataLen);
    if (!ContainerKey(*container, kEncryptionSlot, kKeyEcc, &answer)) return answer;
    if (agreements_.size() >= kAgreementsMax) return Sw(sw::kNoRoom);
    Agreement agreement{ids, algorithm, Sm2Generate(), Bytes(id.begin(), id.end())};
    const Bytes temp = PublicOf(agreement.temp);
    if (temp.empty()) return Sw(sw::kInternal);
    const uint32_t agreementId = nextAgreementId_++;
    agreements_[agreementId] = std::move(agreement);
    uint8_t out[4 + 2 * kSm2Q + 4];
    ByteWriter w(out);
    w.WriteU32Le(kSm2Bits);
    w.WriteBytes(temp);
    w.WriteU32Le(agreementId);
    return Sw(sw::kOk, Bytes(out, out + w.size()));
}

bool GmToken::ReadParty(ByteReader& r, Party* party) {
    std::span<const uint8_t> px, py, rx, ry;
    if (!ReadEccPublicKey(r, &px, &py) || !ReadEccPublicKey(r, &rx, &ry) || !ReadId(r, &party->id))
        return false;
    party->key = Joined(px, py);
    party->temp = Joined(rx, ry);
    return true;
}

// One side of the agreement with the container's encryption key pair as its fixed key: Z of the
// sponsor and of the responder in the scheme's order, the key made a session key of the container.
uint16_t GmToken::AgreedKey(const ContainerObject& container, std::span<const uint8_t> ownTemp,
                            std::span<const uint8_t> ownId, const Party& peer, bool sponsor,
                            uint32_t algorithm, const std::array<uint8_t, 4>& ids, ByteWriter* out) {
    const KeyPair& pair = container.keys[kEncryptionSlot];
    if (pair.kind != kKeyEcc) return sw::kKeyNotFound;
    uint8_t zOwn[32], zPeer[32];
    if (!ZOf(peer.key, peer.id, zPeer)) return sw::kInvalidParam;
    if (!ZOf(PublicOf(pair.privateDer), ownId, zOwn)) return sw::kInternal;
    Bytes agreed;
    if (!Sm2Agree(pair.privateDer, ownTemp, peer.key, peer.temp, sponsor ? zOwn : zPeer,
                  sponsor ? zPeer : zOwn, kSessionKey, &agreed))
        return sw::kInvalidParam;
    const uint16_t status = NewSessionKey(algorithm, agreed, ids, out);
    OPENSSL_cleanse(agreed.data(), agreed.size());
    return status;
}

// The responder: app, cont, algorithm, the sponsor's public and temporary public keys, the
// sponsor's id, the own id. Answers the own temporary public key and the agreed key's id.
FamilyAnswer GmToken::AgreementDataAndKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    ContainerObject* container = KeyContainer(r, true, &answer, &ids);
    if (!container) return answer;
    uint32_t algorithm = 0;
    Party peer;
    std::span<const uint8_t> ownId;
    if (!r.ReadU32Le(&algorithm) || !ReadParty(r, &peer) || !ReadId(r, &ownId) || !r.empty())
        return Sw(sw::kInDataLen);
    Bytes temp = Sm2Generate();
    ScopeExit wipe([&temp] { OPENSSL_cleanse(temp.data(), temp.size()); });
    const Bytes tempPublic = PublicOf(temp);
    if (tempPublic.empty()) return Sw(sw::kInternal);
    ByteWriter w;
    w.WriteU32Le(kSm2Bits);
    w.WriteBytes(tempPublic);
    const uint16_t status = AgreedKey(*container, temp, ownId, peer, false, algorithm, ids, &w);
    if (status != sw::kOk) return Sw(status);
    return Sw(sw::kOk, w.Take());
}

// The sponsor's second step: app, cont, agreement id, the responder's public and temporary public
// keys, the responder's id. The agreement is used once.
FamilyAnswer GmToken::AgreementKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    std::array<uint8_t, 4> ids;
    ContainerObject* container = KeyContainer(r, true, &answer, &ids);
    if (!container) return answer;
    uint32_t agreementId = 0;
    Party peer;
    if (!r.ReadU32Le(&agreementId) || !ReadParty(r, &peer) || !r.empty()) return Sw(sw::kInDataLen);
    auto it = agreements_.find(agreementId);
    if (it == agreements_.end() || it->second.owner != ids) return Sw(sw::kNotFound);
    Agreement agreement = std::move(it->second);
    agreements_.erase(it);
    ScopeExit wipe([&agreement] { OPENSSL_cleanse(agreement.temp.data(), agreement.temp.size()); });
    ByteWriter w;
    const uint16_t status =
        AgreedKey(*container, agreement.temp, agreement.id, peer, true, agreement.algorithm, ids, &w);
    if (status != sw::kOk) return Sw(status);
    w.WriteU16Le(0);
    return Sw(sw::kOk, w.Take());
}

}  // namespace nqx::vtoken::gm
