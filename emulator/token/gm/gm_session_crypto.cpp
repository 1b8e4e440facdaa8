/*
 * Keeps the SM4 session keys, cipher and MAC operations, and one running digest that the GM/T
 * commands work on. Handle routes each command by its INS and answers nullopt for any other. Keys
 * live in keys_ under a 16-bit id and carry a 4-byte owner that later requests must repeat. Each
 * key holds one cipher operation and one MAC operation, each started by an Init and then fed by
 * Run, Update or Final calls through Process. There is one digest_ for the whole object, and
 * PowerOff wipes the keys and drops it.
 */
#include "gm_session_crypto.h"

#include <openssl/evp.h>

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "gm_pkey.h"
#include "gm_token.h"
#include "link/command_table.h"

namespace nqx::vtoken::gm {
namespace {

// SM1 and SSF33 ids are recognised only so that they answer not supported; SM4 ECB and CBC are the
// only algorithms a key can hold.
constexpr uint32_t kSm1Ecb = 0x101, kSm1Cbc = 0x102, kSsf33Ecb = 0x201, kSsf33Cbc = 0x202;
constexpr uint32_t kSm4Ecb = 0x401, kSm4Cbc = 0x402;
// The largest data part one Run, Update or Final call accepts after the 6-byte key header.
constexpr size_t kPiece = 2048;
// The Init record is 4 owner + 2 id + 4 algorithm + 32 IV + 4 IV length + 4 padding + 4 feedback
// bits, which makes 54. MacInit also requires 54 but leaves the last field unread.
constexpr size_t kOperationRecord = 54;
constexpr uint8_t kDigestSm3 = 1;

// Lets AddKey answer kNotSupported for a known algorithm it lacks, and kInvalidParam for an
// unknown one.
bool Unsupported(uint32_t algorithm) {
    return algorithm == kSm1Ecb || algorithm == kSm1Cbc || algorithm == kSsf33Ecb || algorithm == kSsf33Cbc;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
}  // namespace

// The output size is kept so that DigestRun can check Le against it before finishing.
struct SessionCrypto::Digest {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx;
    size_t size = 0;
};

// Key bytes are zeroed before the map entries are released. After the reset any digest call
// answers kWrongOrder until the next DigestInit.
void SessionCrypto::PowerOff() {
    for (auto& [id, key] : keys_) std::memset(key.key, 0, sizeof key.key);
    keys_.clear();
    digest_.reset();
}

// CipherRun takes (encrypt, last, oneShot), so the single-call form is last and oneShot, Update is
// neither, and Final is last only. DigestRun takes (absorb, finish): Digest does both, Update only
// absorbs, and Final only finishes.
std::optional<FamilyAnswer> SessionCrypto::Handle(const FamilyRequest& r) {
    using link::Command;
    switch (r.ins) {
        case Command("GM_SET_SYMM_KEY").ins:
            return SetSymmKey(r);
        case Command("GM_DESTROY_SESSION_KEY").ins:
            return Destroy(r);
        case Command("GM_ENCRYPT_INIT").ins:
            return CipherInit(r, true);
        case Command("GM_DECRYPT_INIT").ins:
            return CipherInit(r, false);
        case Command("GM_ENCRYPT").ins:
            return CipherRun(r, true, true, true);
        case Command("GM_ENCRYPT_UPDATE").ins:
            return CipherRun(r, true, false, false);
        case Command("GM_ENCRYPT_FINAL").ins:
            return CipherRun(r, true, true, false);
        case Command("GM_DECRYPT").ins:
            return CipherRun(r, false, true, true);
        case Command("GM_DECRYPT_UPDATE").ins:
            return CipherRun(r, false, false, false);
        case Command("GM_DECRYPT_FINAL").ins:
            return CipherRun(r, false, true, false);
        case Command("GM_MAC_INIT").ins:
            return MacInit(r);
        case Command("GM_MAC").ins:
            return MacRun(r, true, true);
        case Command("GM_MAC_UPDATE").ins:
            return MacRun(r, false, false);
        case Command("GM_MAC_FINAL").ins:
            return MacRun(r, true, false);
        case Command("GM_DIGEST_INIT").ins:
            return DigestInit(r);
        case Command("GM_DIGEST").ins:
            return DigestRun(r, true, true);
        case Command("GM_DIGEST_UPDATE").ins:
            return DigestRun(r, true, false);
        case Command("GM_DIGEST_FINAL").ins:
            return DigestRun(r, false, true);
        default:
            return std::nullopt;
    }
}

// The owner is stored so that KeyOf can later compare it against the first four bytes of each
// request.
uint16_t SessionCrypto::AddKey(uint32_t algorithm, std::span<const uint8_t> key, std::array<uint8_t, 4> owner,
                               uint16_t* id) {
    if (Unsupported(algorithm)) return sw::kNotSupported;
    if ((algorithm != kSm4Ecb && algorithm != kSm4Cbc) || key.size() != 16) return sw::kInvalidParam;
    *id = nextKeyId_++;
    SessionKey& made = keys_[*id];
    made.algorithm = algorithm;
    made.owner = owner;
    std::memcpy(made.key, key.data(), 16);
    return sw::kOk;
}

// The input is exactly 20 bytes: the 16-byte key, then the algorithm as u32 LE. The answer is the
// new id, high byte first.
FamilyAnswer SessionCrypto::SetSymmKey(const FamilyRequest& r) {
    ByteReader in(r.data);
    std::span<const uint8_t> key;
    uint32_t algorithm = 0;
    if (!in.ReadBytes(16, &key) || !in.ReadU32Le(&algorithm) || !in.empty()) return Sw(sw::kInDataLen);
    uint16_t id = 0;
    // The key gets a value-initialised owner.
    const uint16_t status = AddKey(algorithm, key, {}, &id);
    if (status != sw::kOk) return Sw(status);
    return Sw(sw::kOk, {uint8_t(id >> 8), uint8_t(id)});
}

// Bytes 0-3 are the owner, bytes 4-5 the id in big-endian, and the rest is the operation's data.
// For example, 00 00 00 00 01 02 selects id 0x0102. The result is null, and rest is left
// untouched, for fewer than 6 bytes, an unknown id, or an owner mismatch.
SessionCrypto::SessionKey* SessionCrypto::KeyOf(std::span<const uint8_t> data,
                                                std::span<const uint8_t>* rest) {
    if (data.size() < 6) return nullptr;
    auto it = keys_.find(uint16_t(data[4] << 8 | data[5]));
    if (it == keys_.end() || !std::equal(data.begin(), data.begin() + 4, it->second.owner.begin()))
        return nullptr;
    *rest = data.subspan(6);
    return &it->second;
}

FamilyAnswer SessionCrypto::Destroy(const FamilyRequest& r) {
    std::span<const uint8_t> rest;
    SessionKey* key = KeyOf(r.data, &rest);
    // The length is checked after the lookup, so extra bytes give kInDataLen even for a known key.
    if (r.data.size() != 6) return Sw(sw::kInDataLen);
    if (!key) return Sw(sw::kNotFound);
    keys_.erase(uint16_t(r.data[4] << 8 | r.data[5]));
    return Sw(sw::kOk);
}

// The 54-byte length check guarantees the 48 bytes the unchecked reads below consume.
FamilyAnswer SessionCrypto::CipherInit(const FamilyRequest& r, bool encrypt) {
    if (r.data.size() != kOperationRecord) return Sw(sw::kInDataLen);
    std::span<const uint8_t> rest;
    SessionKey* key = KeyOf(r.data, &rest);
    if (!key) return Sw(sw::kNotFound);
    ByteReader in(rest);
    uint32_t algorithm = 0, ivLength = 0, padding = 0, feedBits = 0;
    std::span<const uint8_t> iv;
    in.ReadU32Le(&algorithm);
    in.ReadBytes(32, &iv);
    in.ReadU32Le(&ivLength);
    in.ReadU32Le(&padding);
    in.ReadU32Le(&feedBits);
    if (algorithm != key->algorithm) return Sw(sw::kInvalidParam);
    const bool cbc = algorithm == kSm4Cbc;
    // CBC needs an IV length of 16 and ECB needs 0. Padding is a flag of 0 or 1.
    if ((cbc && ivLength != 16) || (!cbc && ivLength != 0) || padding > 1) return Sw(sw::kInvalidParam);
    // Reinitialising discards any half-finished operation and the bytes it held back.
    key->op = CipherOp{};
    key->op.active = true;
    key->op.encrypt = encrypt;
    key->op.cbc = cbc;
    key->op.padding = padding == 1;
    // Only the first 16 of the 32 IV bytes are used.
    if (cbc) std::memcpy(key->op.iv, iv.data(), 16);
    return Sw(sw::kOk);
}

// Whole blocks go through at once; with padding a decryption keeps its last block back for the
// final step, which removes the padding.
uint16_t SessionCrypto::Process(const uint8_t* key, CipherOp& op, std::span<const uint8_t> piece, bool last,
                                Bytes* output) {
    // Here is a decryption with padding given 32 pending bytes on an Update: whole is 32, which
    // equals the pending size, so 16 bytes are decrypted and 16 are held back. Encryption with 20
    // pending bytes outputs 16 and keeps 4.
    op.pending.insert(op.pending.end(), piece.begin(), piece.end());
    Bytes input;
    if (!last) {
        size_t whole = op.pending.size() / 16 * 16;
        if (!op.encrypt && op.padding && whole == op.pending.size() && whole > 0) whole -= 16;
        input.assign(op.pending.begin(), op.pending.begin() + whole);
        op.pending.erase(op.pending.begin(), op.pending.begin() + whole);
    } else {
        input.swap(op.pending);
        if (op.encrypt && op.padding)
            input.insert(input.end(), 16 - input.size() % 16, uint8_t(16 - input.size() % 16));
        // The operation ends before the length check, so a final step that fails still requires a
        // fresh Init.
        op.active = false;
        if (input.size() % 16 != 0) return sw::kInDataLen;
    }
    output->assign(input.size(), 0);
    Sm4Context ctx;
    if (op.encrypt)
        Sm4SetKeyEnc(&ctx, key);
    else
        Sm4SetKeyDec(&ctx, key);
    if (!input.empty()) {
        // op.iv is passed as the CBC chaining value. MacRun answers op.iv as the MAC after the
        // final call.
        if (op.cbc)
            Sm4CryptCbc(&ctx, op.encrypt ? 1 : 0, int(input.size()), op.iv, input.data(), output->data());
        else
            Sm4CryptEcb(&ctx, int(input.size()), input.data(), output->data());
    }
    // The last byte gives the pad length, which must be 1..16 and no longer than the output. All
    // pad bytes must equal it.
    if (last && !op.encrypt && op.padding) {
        const uint8_t pad = output->empty() ? 0 : output->back();
        if (pad == 0 || pad > 16 || pad > output->size()) return sw::kDecryptPad;
        for (size_t i = output->size() - pad; i < output->size(); ++i)
            if ((*output)[i] != pad) return sw::kDecryptPad;
        output->resize(output->size() - pad);
    }
    return sw::kOk;
}

FamilyAnswer SessionCrypto::CipherRun(const FamilyRequest& r, bool encrypt, bool last, bool oneShot) {
    std::span<const uint8_t> piece;
    SessionKey* key = KeyOf(r.data, &piece);
    // Fewer than 6 bytes is a length error. A well-formed header that names no key here is
    // kNotFound.
    if (!key) return Sw(r.data.size() < 6 ? sw::kInDataLen : sw::kNotFound);
    CipherOp& op = key->op;
    if (!op.active || op.encrypt != encrypt) return Sw(sw::kWrongOrder);
    if (piece.size() > kPiece) return Sw(sw::kInDataLen);
    // The single-call form refuses to run while an Update has left bytes pending.
    if (oneShot && !op.pending.empty()) return Sw(sw::kWrongOrder);
    Bytes output;
    const uint16_t status = Process(key->key, op, piece, last, &output);
    if (status != sw::kOk) return Sw(status);
    return Sw(sw::kOk, std::move(output));
}

// SM4 CBC-MAC: the last block of the CBC encryption under the operation's IV.
FamilyAnswer SessionCrypto::MacInit(const FamilyRequest& r) {
    if (r.data.size() != kOperationRecord) return Sw(sw::kInDataLen);
    std::span<const uint8_t> rest;
    SessionKey* key = KeyOf(r.data, &rest);
    if (!key) return Sw(sw::kNotFound);
    ByteReader in(rest);
    uint32_t algorithm = 0, ivLength = 0, padding = 0;
    std::span<const uint8_t> iv;
    in.ReadU32Le(&algorithm);
    in.ReadBytes(32, &iv);
    in.ReadU32Le(&ivLength);
    in.ReadU32Le(&padding);
    if (algorithm != key->algorithm || (ivLength != 16 && ivLength != 0) || padding > 1)
        return Sw(sw::kInvalidParam);
    key->mac = CipherOp{};
    key->mac.active = key->mac.encrypt = key->mac.cbc = true;
    key->mac.padding = padding == 1;
    if (ivLength) std::memcpy(key->mac.iv, iv.data(), 16);
    key->macBlocks = 0;
    return Sw(sw::kOk);
}

// Process runs as a CBC encryption whose output is only counted, never returned. A one-shot call
// after unfinished updates answers kInDataLen here.
FamilyAnswer SessionCrypto::MacRun(const FamilyRequest& r, bool last, bool oneShot) {
    std::span<const uint8_t> piece;
    SessionKey* key = KeyOf(r.data, &piece);
    if (!key) return Sw(r.data.size() < 6 ? sw::kInDataLen : sw::kNotFound);
    if (!key->mac.active) return Sw(sw::kWrongOrder);
    if (piece.size() > kPiece || (oneShot && !key->mac.pending.empty())) return Sw(sw::kInDataLen);
    Bytes output;
    const uint16_t status = Process(key->key, key->mac, piece, last, &output);
    if (status != sw::kOk) return Sw(status);
    key->macBlocks += output.size() / 16;
    if (!last) return Sw(sw::kOk);
    // A final step over no blocks at all is refused. That happens without padding and with no
    // data; with padding, empty data still yields one block.
    if (key->macBlocks == 0) return Sw(sw::kInDataLen);
    return Sw(sw::kOk, Bytes(key->mac.iv, key->mac.iv + 16));
}

// --- Digests -------------------------------------------------------------------------------------

FamilyAnswer SessionCrypto::DigestInit(const FamilyRequest& r) {
    const EVP_MD* md = r.p2 == kDigestSm3 ? EVP_sm3() : EVP_sha1();  // P2 is one of the two (its row)
    // SM3 may start from the signer's Z value: public key (BitLen, X, Y), id length, id. Without a
    // key the id alone cannot make Z, so it is refused rather than ignored.
    uint8_t z[32];
    // Any data on Init means an SM3 digest is to be started from the signer's Z value.
    const bool withZ = !r.data.empty();
    if (withZ) {
        ByteReader in(r.data);
        uint32_t bits = 0, idLength = 0;
        std::span<const uint8_t> x, y, id;
        if (r.p2 != kDigestSm3) return Sw(sw::kInvalidParam);
        if (!in.ReadU32Le(&bits) || bits != kSm2Bits || !in.ReadBytes(kSm2Q, &x) ||
            !in.ReadBytes(kSm2Q, &y) || !in.ReadU32Le(&idLength) || !in.ReadBytes(idLength, &id) ||
            !in.empty())
            return Sw(sw::kInDataLen);
        if (idLength == 0 || !Sm2Z(x, y, id, z)) return Sw(sw::kInvalidParam);
    }
    // Every failure above returns before this point, so an earlier digest_ survives a rejected
    // Init.
    auto digest = std::make_shared<Digest>();
    digest->ctx.reset(EVP_MD_CTX_new());
    if (!digest->ctx || !EVP_DigestInit_ex(digest->ctx.get(), md, nullptr)) return Sw(sw::kInternal);
    if (withZ && !EVP_DigestUpdate(digest->ctx.get(), z, sizeof z)) return Sw(sw::kInternal);
    // This is 32 for SM3 and 20 for SHA-1, so Final expects Le of 36 or 24.
    digest->size = size_t(EVP_MD_get_size(md));
    digest_ = std::move(digest);
    return Sw(sw::kOk);
}

FamilyAnswer SessionCrypto::DigestRun(const FamilyRequest& r, bool absorb, bool finish) {
    if (!digest_) return Sw(sw::kWrongOrder);
    // Final carries no data; the Le check runs before any update, so a wrong Le leaves the digest
    // as it was.
    if (!absorb && !r.data.empty()) return Sw(sw::kInDataLen);
    if (r.data.size() > kPiece) return Sw(sw::kInDataLen);
    if (finish && r.le != digest_->size + 4) return Sw(sw::kWrongLength);
    if (absorb && !EVP_DigestUpdate(digest_->ctx.get(), r.data.data(), r.data.size()))
        return Sw(sw::kInternal);
    if (!finish) return Sw(sw::kOk);
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = EVP_DigestFinal_ex(digest_->ctx.get(), out, &n);
    // The digest is dropped even when finishing fails, so each Final ends the operation. The
    // answer is a u32 LE length followed by the digest.
    digest_.reset();
    if (!ok) return Sw(sw::kInternal);
    ByteWriter w;
    w.WriteU32Le(n);
    w.WriteBytes(out, n);
    return Sw(sw::kOk, w.Take());
}

}  // namespace nqx::vtoken::gm
