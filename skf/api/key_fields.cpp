/*
 * Converts between the caller's SKF public-key and ciphertext records and the byte fields of the
 * token's key commands, leaving the field encodings to the protocol layer. Outgoing records have
 * their RSA bit length, SM2 bit length or cipher length checked before any other byte is read.
 * Each coordinate or modulus then goes out as the right-aligned tail of its fixed array. Incoming
 * values go the other way through PlaceRight, which writes each value at the end of a field the
 * caller has zeroed, so shorter values keep leading zero bytes.
 */
#include "key_fields.h"

#include <cstring>

namespace nqx::skf {

bool RsaBitsOk(ULONG bits) {
    return proto::RsaBitsSupported(bits);
}

std::vector<uint8_t> ContainerIds(const ContainerRef& container) {
    ByteWriter w;
    w.WriteBytes(container.appId);
    w.WriteBytes(container.containerId);
    // Four bytes: the two app id bytes, then the two container id bytes.
    return w.Take();
}

bool WriteRsaPublicKey(ByteWriter& w, const RSAPUBLICKEYBLOB& key, bool u16Bits) {
    if (!RsaBitsOk(key.BitLen)) return false;
    const std::span<const uint8_t> modulus(key.Modulus);
    // The modulus is sent as its last BitLen / 8 bytes, matching the right-aligned layout
    // PlaceRight writes: a 1024-bit key sends the final 128 bytes, a 2048-bit key the final 256.
    return proto::WriteRsaPublicKeyField(w, {modulus.last(key.BitLen / 8), key.PublicExponent}, u16Bits);
}

bool WriteEccPublicKey(ByteWriter& w, const ECCPUBLICKEYBLOB& key) {
    if (key.BitLen != kSm2Bits) return false;
    // Only the last kSm2Q bytes of each coordinate array are sent; the bytes before them are not
    // read.
    return proto::WriteEccPublicKeyField(w, {std::span<const uint8_t>(key.XCoordinate).last(kSm2Q),
                                             std::span<const uint8_t>(key.YCoordinate).last(kSm2Q)});
}

void PlaceRight(uint8_t* field, size_t fieldSize, std::span<const uint8_t> value) {
    // Writes to the field's end and touches no byte before it, so callers clear the record first;
    // value must be no longer than fieldSize. A 32-byte value in a 64-byte field lands at offsets
    // 32 to 63.
    std::memcpy(field + fieldSize - value.size(), value.data(), value.size());
}

RSAPUBLICKEYBLOB RsaPublicRecord(std::span<const uint8_t> modulus, std::span<const uint8_t> exponent) {
    RSAPUBLICKEYBLOB out{};
    out.AlgID = kAlgRsa;
    // A 128-byte modulus gives BitLen 1024, a 256-byte one 2048.
    out.BitLen = ULONG(modulus.size() * 8);
    PlaceRight(out.Modulus, sizeof out.Modulus, modulus);
    // exponent must hold at least sizeof PublicExponent bytes.
    std::memcpy(out.PublicExponent, exponent.data(), sizeof out.PublicExponent);
    return out;
}

ECCPUBLICKEYBLOB EccPublicRecord(std::span<const uint8_t> xy) {
    ECCPUBLICKEYBLOB out{};
    out.BitLen = kSm2Bits;
    // xy must hold 2 * kSm2Q bytes, X first and Y right after it.
    PlaceRight(out.XCoordinate, 64, xy.first(kSm2Q));
    PlaceRight(out.YCoordinate, 64, xy.subspan(kSm2Q, kSm2Q));
    return out;
}

bool FillCipherRecord(std::span<const uint8_t> answer, size_t cipherLength, ECCCIPHERBLOB* out) {
    proto::Sm2CipherField c;
    // Parsing comes before any write, so a rejected answer leaves *out untouched.
    if (!proto::ReadSm2CipherAnswer(answer, cipherLength, &c)) return false;
    // Only the fixed part before Cipher is cleared; Cipher receives exactly cipherLength bytes.
    std::memset(out, 0, offsetof(ECCCIPHERBLOB, Cipher));
    PlaceRight(out->XCoordinate, 64, c.x);
    PlaceRight(out->YCoordinate, 64, c.y);
    std::memcpy(out->HASH, c.hash.data(), sizeof out->HASH);
    out->CipherLen = ULONG(cipherLength);
    std::memcpy(out->Cipher, c.cipher.data(), cipherLength);
    return true;
}

bool WriteCipherRecord(ByteWriter& w, const ECCCIPHERBLOB& cipher, size_t maxCipher) {
    // The length is bounded before Cipher is read, so at most maxCipher bytes are taken from it.
    if (cipher.CipherLen == 0 || cipher.CipherLen > maxCipher) return false;
    // Cipher is the record's open end: CipherLen bytes follow it in the caller's allocation.
    return proto::WriteSm2CipherField(w,
                                      {std::span<const uint8_t>(cipher.XCoordinate).last(kSm2Q),
                                       std::span<const uint8_t>(cipher.YCoordinate).last(kSm2Q), cipher.HASH,
                                       std::span<const uint8_t>(cipher.Cipher, cipher.CipherLen)});
}

}  // namespace nqx::skf
