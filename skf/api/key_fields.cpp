#include "key_fields.h"

#include <cstring>

namespace nqx::skf {

bool RsaBitsOk(ULONG bits) {
    return bits == 1024 || bits == 2048;
}

std::vector<uint8_t> ContainerIds(const ContainerRef& container) {
    ByteWriter w;
    w.WriteBytes(container.appId);
    w.WriteBytes(container.containerId);
    return w.Take();
}

bool WriteRsaPublicKey(ByteWriter& w, const RSAPUBLICKEYBLOB& key, bool u16Bits) {
    if (!RsaBitsOk(key.BitLen)) return false;
    const size_t m = key.BitLen / 8;
    if (u16Bits)
        w.WriteU16Le(uint16_t(key.BitLen));
    else
        w.WriteU32Le(key.BitLen);
    w.WriteBytes(key.Modulus + sizeof key.Modulus - m, m);
    w.WriteBytes(key.PublicExponent, sizeof key.PublicExponent);
    return w.ok();
}

bool WriteEccPublicKey(ByteWriter& w, const ECCPUBLICKEYBLOB& key) {
    if (key.BitLen != kSm2Bits) return false;
    w.WriteU32Le(key.BitLen);
    w.WriteBytes(key.XCoordinate + 64 - kSm2Q, kSm2Q);
    w.WriteBytes(key.YCoordinate + 64 - kSm2Q, kSm2Q);
    return w.ok();
}

void PlaceRight(uint8_t* field, size_t fieldSize, std::span<const uint8_t> value) {
    std::memcpy(field + fieldSize - value.size(), value.data(), value.size());
}

RSAPUBLICKEYBLOB RsaPublicRecord(std::span<const uint8_t> modulus, std::span<const uint8_t> exponent) {
    RSAPUBLICKEYBLOB out{};
    out.AlgID = kAlgRsa;
    out.BitLen = ULONG(modulus.size() * 8);
    PlaceRight(out.Modulus, sizeof out.Modulus, modulus);
    std::memcpy(out.PublicExponent, exponent.data(), sizeof out.PublicExponent);
    return out;
}

ECCPUBLICKEYBLOB EccPublicRecord(std::span<const uint8_t> xy) {
    ECCPUBLICKEYBLOB out{};
    out.BitLen = kSm2Bits;
    PlaceRight(out.XCoordinate, 64, xy.first(kSm2Q));
    PlaceRight(out.YCoordinate, 64, xy.subspan(kSm2Q, kSm2Q));
    return out;
}

bool FillCipherRecord(std::span<const uint8_t> answer, size_t cipherLength, ECCCIPHERBLOB* out) {
    if (answer.size() != 1 + 2 * kSm2Q + cipherLength + 32 || answer[0] != 0x04) return false;
    std::memset(out, 0, offsetof(ECCCIPHERBLOB, Cipher));
    PlaceRight(out->XCoordinate, 64, answer.subspan(1, kSm2Q));
    PlaceRight(out->YCoordinate, 64, answer.subspan(1 + kSm2Q, kSm2Q));
    std::memcpy(out->HASH, answer.data() + 1 + 2 * kSm2Q + cipherLength, 32);
    out->CipherLen = ULONG(cipherLength);
    std::memcpy(out->Cipher, answer.data() + 1 + 2 * kSm2Q, cipherLength);
    return true;
}

bool WriteCipherRecord(ByteWriter& w, const ECCCIPHERBLOB& cipher, size_t maxCipher) {
    if (cipher.CipherLen == 0 || cipher.CipherLen > maxCipher) return false;
    w.WriteBytes(cipher.XCoordinate + 64 - kSm2Q, kSm2Q);
    w.WriteBytes(cipher.YCoordinate + 64 - kSm2Q, kSm2Q);
    w.WriteBytes(cipher.HASH, sizeof cipher.HASH);
    w.WriteU32Le(cipher.CipherLen);
    w.WriteBytes(cipher.Cipher, cipher.CipherLen);
    return w.ok();
}

}  // namespace nqx::skf
