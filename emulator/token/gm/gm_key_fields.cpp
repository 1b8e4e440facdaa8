// Public keys and SM2 ciphertext as they travel in the data fields of the key commands.
#include "gm_token.h"

namespace nqx::vtoken::gm {

UniquePkey ReadRsaPublicKey(ByteReader& r, bool u16Bits) {
    uint32_t bits = 0;
    uint16_t bits16 = 0;
    if (u16Bits ? !r.ReadU16Le(&bits16) : !r.ReadU32Le(&bits)) return {};
    if (u16Bits) bits = bits16;
    std::span<const uint8_t> n, e;
    if (!RsaBitsSupported(bits) || !r.ReadBytes(bits / 8, &n) || !r.ReadBytes(4, &e)) return {};
    return RsaFromPublic(n, e);
}

bool ReadEccPublicKey(ByteReader& r, std::span<const uint8_t>* x, std::span<const uint8_t>* y) {
    uint32_t bits = 0;
    return r.ReadU32Le(&bits) && bits == kSm2Bits && r.ReadBytes(kSm2Q, x) && r.ReadBytes(kSm2Q, y);
}

bool ReadSm2Cipher(ByteReader& r, Sm2Cipher* out) {
    uint32_t length = 0;
    std::span<const uint8_t> cipher;
    if (!r.CopyBytes(out->x.data(), kSm2Q) || !r.CopyBytes(out->y.data(), kSm2Q) ||
        !r.CopyBytes(out->hash.data(), out->hash.size()) || !r.ReadU32Le(&length) || length == 0 ||
        !r.ReadBytes(length, &cipher))
        return false;
    out->cipher.assign(cipher.begin(), cipher.end());
    return true;
}

void WriteSm2Cipher(ByteWriter& w, const Sm2Cipher& c) {
    w.WriteU8(0x04);
    w.WriteBytes(c.x);
    w.WriteBytes(c.y);
    w.WriteBytes(c.cipher);
    w.WriteBytes(c.hash);
}

}  // namespace nqx::vtoken::gm
