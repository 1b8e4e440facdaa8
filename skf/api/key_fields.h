// The SKF key records put into the key commands' data fields (their layout: protocol/gm_key_fields.h),
// and the records filled back from answers. Callers' bit lengths are checked before any field is
// read: RSA keys of 1024 or 2048 bits, SM2 keys of 256 bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_writer.h"
#include "handle_table.h"
#include "protocol/gm_key_fields.h"
#include "skf_interface.h"

namespace nqx::skf {

using proto::kSm2Bits;
using proto::kSm2Q;

inline constexpr ULONG kAlgRsa = 0x00010000;

bool RsaBitsOk(ULONG bits);
// app and cont of a container, as they open the data fields.
std::vector<uint8_t> ContainerIds(const ContainerRef& container);
// BitLen (u32, or u16 when `u16Bits`), the last m bytes of the modulus, the 4 exponent bytes.
bool WriteRsaPublicKey(ByteWriter& w, const RSAPUBLICKEYBLOB& key, bool u16Bits);
// BitLen (u32), the last 32 bytes of X and of Y.
bool WriteEccPublicKey(ByteWriter& w, const ECCPUBLICKEYBLOB& key);
// A record zeroed, then the value right-aligned in a field of `fieldSize` bytes.
void PlaceRight(uint8_t* field, size_t fieldSize, std::span<const uint8_t> value);
// The public-key record of modulus (m bytes) and exponent (4 bytes).
RSAPUBLICKEYBLOB RsaPublicRecord(std::span<const uint8_t> modulus, std::span<const uint8_t> exponent);
// X || Y of 32 bytes each into a 256-bit public-key record.
ECCPUBLICKEYBLOB EccPublicRecord(std::span<const uint8_t> xy);
// The record of an SM2 ciphertext the token answers as 04 X Y C2 C3 (C2 of `cipherLength` bytes);
// written only when the caller's record holds it.
bool FillCipherRecord(std::span<const uint8_t> answer, size_t cipherLength, ECCCIPHERBLOB* out);
// X, Y, HASH, CipherLen, Cipher of a caller's ciphertext record, bounded by `maxCipher`.
bool WriteCipherRecord(ByteWriter& w, const ECCCIPHERBLOB& cipher, size_t maxCipher);

}  // namespace nqx::skf

namespace nqx::skf {
// More data than this never fits one command; such input is refused before it is read.
inline constexpr size_t kMaxCommandData = 2138;
}  // namespace nqx::skf
