// Public keys and SM2 ciphertext of the key commands' data fields (protocol/gm_key_fields.h), as
// the token's keys and ciphertext.
#include <algorithm>

#include "gm_token.h"

namespace nqx::vtoken::gm {

UniquePkey ReadRsaPublicKey(ByteReader& r, bool u16Bits, size_t* width) {
    proto::RsaPublicKeyField key;
    if (!proto::ReadRsaPublicKeyField(r, u16Bits, &key)) return {};
    *width = key.modulus.size();
    return RsaFromPublic(key.modulus, key.exponent);
}

bool ReadEccPublicKey(ByteReader& r, std::span<const uint8_t>* x, std::span<const uint8_t>* y) {
    proto::EccPublicKeyField key;
    if (!proto::ReadEccPublicKeyField(r, &key)) return false;
    *x = key.x;
    *y = key.y;
    return true;
}

bool ReadSm2Cipher(ByteReader& r, Sm2Cipher* out) {
    proto::Sm2CipherField c;
    if (!proto::ReadSm2CipherField(r, &c)) return false;
    std::copy(c.x.begin(), c.x.end(), out->x.begin());
    std::copy(c.y.begin(), c.y.end(), out->y.begin());
    std::copy(c.hash.begin(), c.hash.end(), out->hash.begin());
    out->cipher.assign(c.cipher.begin(), c.cipher.end());
    return true;
}

void WriteSm2Cipher(ByteWriter& w, const Sm2Cipher& c) {
    // The parts are of their sizes by type: this cannot refuse.
    proto::WriteSm2CipherAnswer(w, {c.x, c.y, c.hash, c.cipher});
}

}  // namespace nqx::vtoken::gm
