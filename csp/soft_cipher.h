// DES, triple-DES and RC2 (ECB or CBC, whole blocks, no padding) and RC4 in software.
#pragma once

#include <cstddef>
#include <cstdint>

#include "csp_objects.h"

namespace nqx::csp {

bool IsSoftBlockCipher(ALG_ID alg);
bool IsTokenBlockCipher(ALG_ID alg);
// Whole blocks in place; in CBC mode the key's working IV carries over to the next call.
bool SoftBlockCrypt(KeyObject& key, bool encrypt, uint8_t* data, size_t length);
// The RC4 stream in place; it is keyed on first use and ends with a final call.
bool SoftRc4(KeyObject& key, uint8_t* data, size_t length, bool final);
// One-shot CBC with an explicit key and IV (the key-wrap steps).
bool SoftCbc(ALG_ID alg, const uint8_t* key, size_t keyLength, const uint8_t* iv, bool encrypt, uint8_t* data,
             size_t length);

}  // namespace nqx::csp
