/*
 * Wraps OpenSSL's Ed25519 operations for maker signatures. Each call rebuilds an EVP_PKEY from the
 * raw 32-byte seed or public key, so no key state is held between calls. The signing functions
 * throw std::runtime_error on any library failure, while MakerSigned turns every failure into
 * false.
 */
#include "protocol/maker_signature.h"

#include <stdexcept>

#include "base/openssl_owners.h"

namespace nqx::proto {
namespace {

// The seed is the raw Ed25519 private key. A null result means OpenSSL rejected it or failed to
// allocate.
UniquePkey PrivateKey(const MakerSigningSeed& seed) {
    UniquePkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) throw std::runtime_error("Ed25519 key");
    return key;
}

}  // namespace

MakerPublicKey MakerKeyOf(const MakerSigningSeed& seed) {
    const UniquePkey key = PrivateKey(seed);
    MakerPublicKey out{};
    size_t n = out.size();
    // n is in and out: it enters as the buffer size and must come back as 32.
    if (!EVP_PKEY_get_raw_public_key(key.get(), out.data(), &n) || n != out.size())
        throw std::runtime_error("Ed25519 public key");
    return out;
}

std::vector<uint8_t> MakerSign(const MakerSigningSeed& seed, std::span<const uint8_t> data) {
    const UniquePkey key = PrivateKey(seed);
    const UniqueMdCtx ctx(EVP_MD_CTX_new());
    std::vector<uint8_t> signature(kMakerSignatureSize);
    size_t n = signature.size();
    // Ed25519 uses a null digest and one-shot EVP_DigestSign, not the update/final calls. A length
    // other than 64 is treated as failure.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &n, data.data(), data.size()) != 1 ||
        n != signature.size()) {
        throw std::runtime_error("Ed25519 signature");
    }
    return signature;
}

bool MakerSigned(const MakerPublicKey& key, std::span<const uint8_t> data,
                 std::span<const uint8_t> signature) {
    // The length is checked before any key object is built, so short, long or empty signatures
    // fail cheaply.
    if (signature.size() != kMakerSignatureSize) return false;
    const UniquePkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const UniqueMdCtx ctx(EVP_MD_CTX_new());
    // Key creation, context creation and verification failures all collapse into false; nothing
    // here throws.
    return pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

}  // namespace nqx::proto
