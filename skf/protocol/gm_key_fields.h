// Public keys and SM2 ciphertext as the GM key commands carry them in their data fields: written
// by the SKF library, read by the token (and the other way for ciphertext the token answers).
//
//   RSA public key: BitLen (u32, or u16 where a command takes it so) | modulus (BitLen / 8)
//                   | exponent (4); BitLen 1024 or 2048.
//   SM2 public key: BitLen (u32, 256) | X (32) | Y (32).
//   SM2 ciphertext, as the host sends it: X (32) | Y (32) | HASH (32) | CipherLen (u32, > 0)
//                   | Cipher (CipherLen);
//                   as the token answers it: 04 | X (32) | Y (32) | Cipher | HASH (32).
// Integers little-endian; numbers big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::proto {

inline constexpr uint32_t kSm2Bits = 256;
inline constexpr size_t kSm2Q = 32;  // bytes of an SM2 coordinate
inline constexpr size_t kSm2Hash = 32;

bool RsaBitsSupported(uint32_t bits);

struct RsaPublicKeyField {
    std::span<const uint8_t> modulus;   // BitLen / 8 bytes
    std::span<const uint8_t> exponent;  // 4 bytes
};
// False, writing nothing, for a modulus of an unsupported size or an exponent not of 4 bytes.
bool WriteRsaPublicKeyField(ByteWriter& w, const RsaPublicKeyField& key, bool u16Bits);
bool ReadRsaPublicKeyField(ByteReader& r, bool u16Bits, RsaPublicKeyField* out);

struct EccPublicKeyField {
    std::span<const uint8_t> x, y;  // kSm2Q bytes each
};
// False, writing nothing, for coordinates not of kSm2Q bytes.
bool WriteEccPublicKeyField(ByteWriter& w, const EccPublicKeyField& key);
bool ReadEccPublicKeyField(ByteReader& r, EccPublicKeyField* out);

struct Sm2CipherField {
    std::span<const uint8_t> x, y;    // C1, kSm2Q bytes each
    std::span<const uint8_t> hash;    // C3, kSm2Hash bytes
    std::span<const uint8_t> cipher;  // C2, not empty where the host sends it
};
// As the host sends it. False, writing nothing, for parts of the wrong sizes.
bool WriteSm2CipherField(ByteWriter& w, const Sm2CipherField& c);
bool ReadSm2CipherField(ByteReader& r, Sm2CipherField* out);
// As the token answers it; the answer is exactly the ciphertext of a C2 of cipherLength bytes.
bool WriteSm2CipherAnswer(ByteWriter& w, const Sm2CipherField& c);
bool ReadSm2CipherAnswer(std::span<const uint8_t> answer, size_t cipherLength, Sm2CipherField* out);

}  // namespace nqx::proto
