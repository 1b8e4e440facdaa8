// Key pairs of containers, and the SM2 operations: generation, enveloped import, signing and
// verifying digests, the public key's export, and the operations with keys the host supplies.
#include <cstring>

#include "crypto/sm4.h"
#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr size_t kDigest = 32;
// Expected in the algorithm field of an enveloped import; other values are refused below.
constexpr uint32_t kSm4Ecb = 0x401;
constexpr uint32_t kEnvelopeVersion = 1;
// The largest plaintext an SM2 encryption takes: its answer (plaintext + 97 bytes) stays within
// one command's answer buffer.
constexpr size_t kEccPlainMax = 1951;

// Returns X||Y, 64 bytes, by dropping the first byte of the 65-byte point; it is empty when the
// private key yields no point.
Bytes PublicXY(std::span<const uint8_t> priv) {
    std::array<uint8_t, 65> point;
    if (!Sm2PublicPoint(priv, &point)) return {};
    return Bytes(point.begin() + 1, point.end());
}

}  // namespace

// Reads the app id and container id from r, then checks that the container belongs to that app
// and, if needUser is set, that the user is logged in. On success ids receives the four id bytes
// in read order; on failure answer carries the status.
ContainerObject* GmToken::KeyContainer(ByteReader& r, bool needUser, FamilyAnswer* answer,
                                       std::array<uint8_t, 4>* ids) {
    std::span<const uint8_t> id, cont;
    if (!r.ReadBytes(2, &id) || !r.ReadBytes(2, &cont)) {
        *answer = Sw(sw::kInDataLen);
        return nullptr;
    }
    AppObject* app = OpenApp(id, answer);
    if (!app) return nullptr;
    AppObject* owner = nullptr;
    ContainerObject* container = model_.ContainerById(cont, &owner);
    if (!container || owner != app) {
        *answer = Sw(sw::kNotFound);
        return nullptr;
    }
    if (needUser && !SessionOf(*app).user) {
        *answer = Sw(sw::kUserNotLoggedIn);
        return nullptr;
    }
    if (ids) *ids = {id[0], id[1], cont[0], cont[1]};
    return container;
}

// The slot must hold a key of the requested kind. The stored bytes are parsed as RSA DER or as an
// SM2 private key, and a parse failure answers an internal error.
UniquePkey GmToken::ContainerKey(const ContainerObject& container, size_t slot, uint8_t kind,
                                 FamilyAnswer* answer) {
    const KeyPair& pair = container.keys[slot];
    if (pair.kind != kind) {
        *answer = Sw(sw::kKeyNotFound);
        return {};
    }
    UniquePkey key = kind == kKeyRsa ? RsaFromDer(pair.privateDer) : Sm2FromPrivate(pair.privateDer);
    if (!key) *answer = Sw(sw::kInternal);
    return key;
}

// Refuses a kind that differs from the container's existing keys. It then checks space without
// counting the slot's old key, since that key is replaced, and saves the model. It returns a
// status word, not an answer.
uint16_t GmToken::StoreKey(ContainerObject& container, size_t slot, uint8_t kind, Bytes privateKey) {
    // A container holds keys of one kind.
    if (container.Type() != 0 && container.Type() != kind) return sw::kInvalidParam;
    const size_t used = model_.UsedSpace() - container.keys[slot].privateDer.size();
    if (used + privateKey.size() > options_.capacity) return sw::kNoRoom;
    container.keys[slot] = {kind, std::move(privateKey)};
    if (!Save()) return sw::kInternal;
    return sw::kOk;
}

FamilyAnswer GmToken::GenEccKeyPair(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    uint32_t bits = 0;
    if (!r.ReadU32Le(&bits) || !r.empty()) return Sw(sw::kInDataLen);
    // Only the SM2 bit size is accepted.
    if (bits != kSm2Bits) return Sw(sw::kInvalidParam);
    Bytes priv = Sm2Generate();
    // The public half is derived before the private key is moved into the container, so a
    // derivation failure leaves the slot as it was.
    Bytes xy = PublicXY(priv);
    if (xy.empty()) return Sw(sw::kInternal);
    // A generated pair always goes into the signature slot.
    const uint16_t stored = StoreKey(*container, kSignatureSlot, kKeyEcc, std::move(priv));
    if (stored != sw::kOk) return Sw(stored);
    return Sw(sw::kOk, std::move(xy));
}

// Signs a 32-byte digest (the caller has already folded in Z) with the signature key.
FamilyAnswer GmToken::EccSign(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    const std::span<const uint8_t> digest = r.rest();
    // The digest is everything after the two ids and must be exactly 32 bytes.
    if (digest.size() != kDigest) return Sw(sw::kInDataLen);
    UniquePkey key = ContainerKey(*container, kSignatureSlot, kKeyEcc, &answer);
    if (!key) return answer;
    std::array<uint8_t, 64> rs;
    if (!Sm2SignDigest(key.get(), digest, &rs)) return Sw(sw::kInternal);
    ByteWriter w;
    // The answer is the bit size followed by r and s, 64 bytes.
    w.WriteU32Le(kSm2Bits);
    w.WriteBytes(rs);
    return Sw(sw::kOk, w.Take());
}

// The public key, data length, the 32-byte digest, r and s; a key off the curve is refused.
FamilyAnswer GmToken::EccVerify(const FamilyRequest& request) {
    ByteReader r(request.data);
    std::span<const uint8_t> x, y, digest, rr, ss;
    uint32_t length = 0;
    // Uses no container and needs no login, because the key comes from the request.
    if (!ReadEccPublicKey(r, &x, &y) || !r.ReadU32Le(&length) || !r.ReadBytes(length, &digest) ||
        !r.ReadBytes(kSm2Q, &rr) || !r.ReadBytes(kSm2Q, &ss) || !r.empty() || length != kDigest)
        return Sw(sw::kInDataLen);
    UniquePkey key = Sm2FromPublic(x, y);
    if (!key) return Sw(sw::kInvalidParam);
    return Sw(Sm2VerifyDigest(key.get(), digest, rr, ss) ? sw::kOk : sw::kVerifyFailed);
}

// RSA: BitLen, exponent, modulus; SM2: BitLen, X, Y. A slot without a key answers "key not found".
FamilyAnswer GmToken::ExportPublicKey(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    // Reading a public key needs no login.
    ContainerObject* container = KeyContainer(r, false, &answer);
    if (!container) return answer;
    if (!r.empty()) return Sw(sw::kInDataLen);
    // p1 selects the key slot.
    const uint8_t kind = container->keys[request.p1].kind;
    if (kind == 0) return Sw(sw::kKeyNotFound);
    UniquePkey key = ContainerKey(*container, request.p1, kind, &answer);
    if (!key) return answer;
    ByteWriter w;
    if (kind == kKeyRsa) {
        RsaNumbers numbers;
        if (!RsaNumbersOf(key.get(), &numbers)) return Sw(sw::kInternal);
        // The bit length comes from the modulus's byte count: a 256-byte modulus gives 2048.
        w.WriteU32Le(uint32_t(numbers.n.size() * 8));
        w.WriteBytes(numbers.e);
        w.WriteBytes(numbers.n);
    } else {
        w.WriteU32Le(kSm2Bits);
        w.WriteBytes(PublicXY(container->keys[request.p1].privateDer));
    }
    Bytes out = w.Take();
    // The answer is built in full before le is checked against its size.
    if (request.le < out.size()) return Sw(sw::kWrongLength);
    return Sw(sw::kOk, std::move(out));
}

// The encryption key pair arrives enveloped: its private key encrypted with SM4-ECB under a
// session key that is itself SM2-encrypted to the container's signature key. Only 256-bit keys.
FamilyAnswer GmToken::ImportEccKeyPair(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    uint32_t version = 0, algorithm = 0, bits = 0;
    std::span<const uint8_t> encrypted, x, y;
    Sm2Cipher wrapped;
    // Layout: version, algorithm, bits, a 64-byte encrypted-key field, X, Y, and then the
    // SM2-wrapped session key.
    if (!r.ReadU32Le(&version) || !r.ReadU32Le(&algorithm) || !r.ReadU32Le(&bits) || bits != kSm2Bits ||
        !r.ReadBytes(64, &encrypted) || !r.ReadBytes(kSm2Q, &x) || !r.ReadBytes(kSm2Q, &y) ||
        !ReadSm2Cipher(r, &wrapped) || !r.empty())
        return Sw(sw::kInDataLen);
    if (version != kEnvelopeVersion) return Sw(sw::kInvalidParam);
    if (algorithm != kSm4Ecb)
        return Sw(algorithm == 0x101 || algorithm == 0x201 ? sw::kNotSupported : sw::kInvalidParam);
    // The encrypted scalar takes the last 32 bytes of its field.
    for (size_t i = 0; i < 64 - kSm2Q; ++i)
        if (encrypted[i] != 0) return Sw(sw::kInData);
    UniquePkey signKey = ContainerKey(*container, kSignatureSlot, kKeyEcc, &answer);
    if (!signKey) return answer;
    Bytes symmetric;
    // The session key is unwrapped with the container's own signature key and must be 16 bytes.
    if (!Sm2Decrypt(signKey.get(), wrapped, &symmetric) || symmetric.size() != 16) {
        OPENSSL_cleanse(symmetric.data(), symmetric.size());
        return Sw(sw::kDecryptFailed);
    }
    Bytes priv(kSm2Q);
    Sm4Context ctx;
    Sm4SetKeyDec(&ctx, symmetric.data());
    // The 32-byte scalar is decrypted with SM4-ECB, two 16-byte blocks.
    Sm4CryptEcb(&ctx, int(kSm2Q), encrypted.data() + 64 - kSm2Q, priv.data());
    OPENSSL_cleanse(symmetric.data(), symmetric.size());
    OPENSSL_cleanse(&ctx, sizeof ctx);
    const Bytes xy = PublicXY(priv);
    // The decrypted scalar must yield the public key sent in the request, so a wrong session key
    // or an altered field is refused rather than stored.
    if (xy.empty() || !std::equal(x.begin(), x.end(), xy.begin()) ||
        !std::equal(y.begin(), y.end(), xy.begin() + 32)) {
        OPENSSL_cleanse(priv.data(), priv.size());
        return Sw(sw::kInData);
    }
    // The checked key goes into the encryption slot. StoreKey still refuses it if the container
    // already holds keys of another kind.
    return Sw(StoreKey(*container, kEncryptionSlot, kKeyEcc, std::move(priv)));
}

FamilyAnswer GmToken::ExtEccEncrypt(const FamilyRequest& request) {
    ByteReader r(request.data);
    std::span<const uint8_t> x, y, plain;
    uint32_t length = 0;
    if (!ReadEccPublicKey(r, &x, &y) || !r.ReadU32Le(&length) || !r.ReadBytes(length, &plain) || !r.empty() ||
        length == 0 || length > kEccPlainMax)
        return Sw(sw::kInDataLen);
    // The expected length must match exactly: 16 bytes of plaintext need an le of 113.
    if (request.le != length + 97) return Sw(sw::kWrongLength);
    UniquePkey key = Sm2FromPublic(x, y);
    if (!key) return Sw(sw::kInvalidParam);
    Sm2Cipher cipher;
    if (!Sm2Encrypt(key.get(), plain, &cipher)) return Sw(sw::kInternal);
    ByteWriter w;
    WriteSm2Cipher(w, cipher);
    return Sw(sw::kOk, w.Take());
}

FamilyAnswer GmToken::ExtEccDecrypt(const FamilyRequest& request) {
    ByteReader r(request.data);
    uint32_t bits = 0;
    std::span<const uint8_t> priv;
    Sm2Cipher cipher;
    if (!r.ReadU32Le(&bits) || bits != kSm2Bits || !r.ReadBytes(kSm2Q, &priv) || !ReadSm2Cipher(r, &cipher) ||
        !r.empty() || cipher.cipher.size() > kEccPlainMax)
        return Sw(sw::kInDataLen);
    // le must cover the 4-byte length plus a plaintext as long as the ciphertext body.
    if (request.le < cipher.cipher.size() + 4) return Sw(sw::kWrongLength);
    UniquePkey key = Sm2FromPrivate(priv);
    if (!key) return Sw(sw::kInvalidParam);
    Bytes plain;
    if (!Sm2Decrypt(key.get(), cipher, &plain)) return Sw(sw::kDecryptFailed);
    ByteWriter w;
    w.WriteU32Le(uint32_t(plain.size()));
    w.WriteBytes(plain);
    // The plaintext is wiped once it has been copied into the answer.
    OPENSSL_cleanse(plain.data(), plain.size());
    return Sw(sw::kOk, w.Take());
}

FamilyAnswer GmToken::ExtEccSign(const FamilyRequest& request) {
    ByteReader r(request.data);
    uint32_t bits = 0, length = 0;
    std::span<const uint8_t> priv, digest;
    if (!r.ReadU32Le(&bits) || bits != kSm2Bits || !r.ReadBytes(kSm2Q, &priv) || !r.ReadU32Le(&length) ||
        !r.ReadBytes(length, &digest) || !r.empty() || length != kDigest)
        return Sw(sw::kInDataLen);
    UniquePkey key = Sm2FromPrivate(priv);
    if (!key) return Sw(sw::kInvalidParam);
    std::array<uint8_t, 64> rs;
    if (!Sm2SignDigest(key.get(), digest, &rs)) return Sw(sw::kInternal);
    // Unlike EccSign, this answer is r and s alone, without the bit size.
    return Sw(sw::kOk, Bytes(rs.begin(), rs.end()));
}

}  // namespace nqx::vtoken::gm
