/*
 * Encodes and decodes the GM key data fields with ByteWriter and ByteReader. Each writer checks
 * all sizes before emitting a byte, so a false return leaves the writer as it was. Each reader
 * checks the bit length or length prefix before reading the parts that follow. SM2 ciphertext has
 * two forms: the host's C1|C3|length|C2 and the token's 04|C1|C2|C3.
 */
#include "protocol/gm_key_fields.h"

namespace nqx::proto {
namespace {

// This checks the C1 coordinates and C3. It does not look at the C2 size, which the two ciphertext
// forms treat differently.
bool PointAndHashFit(const Sm2CipherField& c) {
    return c.x.size() == kSm2Q && c.y.size() == kSm2Q && c.hash.size() == kSm2Hash;
}

}  // namespace

bool RsaBitsSupported(uint32_t bits) {
    return bits == 1024 || bits == 2048;
}

bool WriteRsaPublicKeyField(ByteWriter& w, const RsaPublicKeyField& key, bool u16Bits) {
    // A modulus of 128 bytes gives 1024 bits, and one of 256 bytes gives 2048; any other byte
    // count is refused by RsaBitsSupported.
    const size_t bits = key.modulus.size() * 8;
    // The UINT32_MAX test comes first, so the cast that follows cannot wrap a huge size onto a
    // supported value.
    if (bits > UINT32_MAX || !RsaBitsSupported(uint32_t(bits)) || key.exponent.size() != 4) return false;
    if (u16Bits)
        w.WriteU16Le(uint16_t(bits));
    else
        w.WriteU32Le(uint32_t(bits));
    w.WriteBytes(key.modulus);
    w.WriteBytes(key.exponent);
    return true;
}

bool ReadRsaPublicKeyField(ByteReader& r, bool u16Bits, RsaPublicKeyField* out) {
    uint32_t bits = 0;
    uint16_t bits16 = 0;
    // Only one of the two widths is read, chosen by u16Bits. The 16-bit value is then widened so
    // one check serves both.
    if (u16Bits ? !r.ReadU16Le(&bits16) : !r.ReadU32Le(&bits)) return false;
    if (u16Bits) bits = bits16;
    // The modulus length is derived from the bit length: 2048 bits takes 256 bytes. On a false
    // return, parts already read stay in *out.
    return RsaBitsSupported(bits) && r.ReadBytes(bits / 8, &out->modulus) && r.ReadBytes(4, &out->exponent);
}

bool WriteEccPublicKeyField(ByteWriter& w, const EccPublicKeyField& key) {
    if (key.x.size() != kSm2Q || key.y.size() != kSm2Q) return false;
    // An SM2 key always announces 256 bits; ReadEccPublicKeyField refuses any other value.
    w.WriteU32Le(kSm2Bits);
    w.WriteBytes(key.x);
    w.WriteBytes(key.y);
    return true;
}

bool ReadEccPublicKeyField(ByteReader& r, EccPublicKeyField* out) {
    uint32_t bits = 0;
    return r.ReadU32Le(&bits) && bits == kSm2Bits && r.ReadBytes(kSm2Q, &out->x) &&
           r.ReadBytes(kSm2Q, &out->y);
}

bool WriteSm2CipherField(ByteWriter& w, const Sm2CipherField& c) {
    // An empty C2 is refused here, matching the reader's refusal of length 0.
    if (!PointAndHashFit(c) || c.cipher.empty() || c.cipher.size() > UINT32_MAX) return false;
    w.WriteBytes(c.x);
    w.WriteBytes(c.y);
    w.WriteBytes(c.hash);
    w.WriteU32Le(uint32_t(c.cipher.size()));
    w.WriteBytes(c.cipher);
    return true;
}

bool ReadSm2CipherField(ByteReader& r, Sm2CipherField* out) {
    uint32_t length = 0;
    return r.ReadBytes(kSm2Q, &out->x) && r.ReadBytes(kSm2Q, &out->y) && r.ReadBytes(kSm2Hash, &out->hash) &&
           r.ReadU32Le(&length) && length != 0 && r.ReadBytes(length, &out->cipher);
}

bool WriteSm2CipherAnswer(ByteWriter& w, const Sm2CipherField& c) {
    if (!PointAndHashFit(c)) return false;
    // The answer form starts with 0x04 and puts C2 before C3. Unlike the host form, it accepts an
    // empty C2.
    w.WriteU8(0x04);
    w.WriteBytes(c.x);
    w.WriteBytes(c.y);
    w.WriteBytes(c.cipher);
    w.WriteBytes(c.hash);
    return true;
}

bool ReadSm2CipherAnswer(std::span<const uint8_t> answer, size_t cipherLength, Sm2CipherField* out) {
    // The token form carries no C2 length, so the caller supplies it. With cipherLength 16 the
    // answer must be 1 + 64 + 16 + 32 = 113 bytes.
    if (answer.size() != 1 + 2 * kSm2Q + cipherLength + kSm2Hash || answer[0] != 0x04) return false;
    // These are subspans of answer, so answer must outlive *out.
    out->x = answer.subspan(1, kSm2Q);
    out->y = answer.subspan(1 + kSm2Q, kSm2Q);
    out->cipher = answer.subspan(1 + 2 * kSm2Q, cipherLength);
    out->hash = answer.subspan(1 + 2 * kSm2Q + cipherLength, kSm2Hash);
    return true;
}

}  // namespace nqx::proto
