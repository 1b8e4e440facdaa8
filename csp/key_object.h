// Key objects: defaults by algorithm, kinds, and the public half of RSA keys.
#pragma once

#include <memory>

#include "csp_objects.h"
#include "entry_common.h"
#include "token_access.h"

namespace nqx::csp {

// A key object with the defaults of its algorithm; null for an unknown one (NTE_BAD_ALGID).
std::shared_ptr<KeyObject> NewKeyObject(ALG_ID alg);
bool IsSessionKeyAlg(ALG_ID alg);
// The natural key length of a session-key algorithm in bytes (8, 24 or 16); 0 for any other.
size_t SessionKeyLength(ALG_ID alg);
bool IsRsaAlg(ALG_ID alg);
bool IsKeyPairAlg(ALG_ID alg);
bool IsSignatureKind(ALG_ID alg);
bool IsExchangeRsa(ALG_ID alg);

// The RSA public key of a key object: its own bytes when it holds them, else the container's pair
// of its kind on the token (the session must have the container open).
bool KeyPublicBlob(const SkfApi& api, const KeyObject& key, SkfHandle container, RSAPUBLICKEYBLOB* blob);

// PKCS #1 type 2 block of `data` for a modulus of k bytes, padding bytes from the token (never 0),
// through the public key on the token. The result is most significant byte first.
SkfResult RsaPublicEncryptOnToken(const SkfApi& api, SkfHandle device, RSAPUBLICKEYBLOB& pub,
                                  std::span<const uint8_t> data, std::vector<uint8_t>* out);

}  // namespace nqx::csp
