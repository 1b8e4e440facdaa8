/*
 * Builds and checks signed firmware images with OpenSSL's Ed25519. The build side writes the
 * header, version and payload, then appends a signature over them. The token side parses the same
 * layout, verifies the signature with the public key, and only then compares the generation. Keys
 * are made from raw 32-byte values each time they are needed and freed by the UniqueResource
 * wrappers. Failures on the build side throw, while checking reports its outcome as a
 * FirmwareCheck value.
 */
#include "firmware_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/unique_resource.h"

namespace nqx::vtoken::book {
namespace {

constexpr char kMagic[4] = {'N', 'Q', 'X', 'F'};
constexpr uint8_t kFormat = 1;
// An Ed25519 signature is always 64 bytes.
constexpr size_t kSignatureSize = 64;
constexpr size_t kMaxVersion = 32;

using UniquePkey = UniqueResource<EVP_PKEY*, EVP_PKEY_free>;
using UniqueMdCtx = UniqueResource<EVP_MD_CTX*, EVP_MD_CTX_free>;

UniquePkey PrivateKey(const FirmwareSigningSeed& seed) {
    // The 32-byte seed is used as the raw private key; a seed OpenSSL rejects throws.
    UniquePkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) throw std::runtime_error("Ed25519 key");
    return key;
}

bool VersionText(std::span<const uint8_t> text) {
    // Accepts 1 to 32 bytes of digits and dots only: "1.02.003" passes, while an empty version or
    // one with letters fails.
    return !text.empty() && text.size() <= kMaxVersion &&
           std::all_of(text.begin(), text.end(),
                       [](uint8_t c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

FirmwarePublicKey FirmwareKeyOf(const FirmwareSigningSeed& seed) {
    const UniquePkey key = PrivateKey(seed);
    FirmwarePublicKey out{};
    // n goes in as the buffer size and comes back as the length of the key written.
    size_t n = out.size();
    if (!EVP_PKEY_get_raw_public_key(key.get(), out.data(), &n) || n != out.size())
        throw std::runtime_error("Ed25519 public key");
    return out;
}

std::vector<uint8_t> BuildFirmwareImage(const FirmwareSigningSeed& seed, const FirmwareImage& image) {
    ByteWriter w;
    w.WriteBytes(kMagic, sizeof kMagic);
    w.WriteU8(kFormat);
    w.WriteU8(image.generation);
    w.WriteU16Le(uint16_t(image.version.size()));
    w.WriteBytes(image.version.data(), image.version.size());
    w.WriteU32Le(uint32_t(image.payload.size()));
    w.WriteBytes(image.payload.data(), image.payload.size());
    // Example: version "1.02.003" with a 100-byte payload gives 4+1+1+2+8+4+100 = 120 signed
    // bytes, and 184 bytes with the signature.
    std::vector<uint8_t> out = w.Take();

    const UniquePkey key = PrivateKey(seed);
    const UniqueMdCtx ctx(EVP_MD_CTX_new());
    std::array<uint8_t, kSignatureSize> signature{};
    size_t n = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &n, out.data(), out.size()) != 1 ||
        n != signature.size()) {
        throw std::runtime_error("Ed25519 signature");
    }
    // The signature follows the bytes it covers, which is where CheckFirmwareImage looks for it.
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

FirmwareCheck CheckFirmwareImage(const FirmwarePublicKey& key, uint8_t generation,
                                 std::span<const uint8_t> bytes, FirmwareImage* out) {
    ByteReader r(bytes);
    std::span<const uint8_t> magic, version, payload, signature;
    uint8_t format = 0, imageGeneration = 0;
    uint16_t versionLength = 0;
    uint32_t payloadLength = 0;
    // Every field is read in order, and the chain stops at the first failure. A bad magic, format
    // or version text, a length longer than the bytes left, or any byte after the signature gives
    // kMalformed.
    if (!r.ReadBytes(sizeof kMagic, &magic) || !std::equal(magic.begin(), magic.end(), kMagic) ||
        !r.ReadU8(&format) || format != kFormat || !r.ReadU8(&imageGeneration) ||
        !r.ReadU16Le(&versionLength) || !r.ReadBytes(versionLength, &version) || !VersionText(version) ||
        !r.ReadU32Le(&payloadLength) || !r.ReadBytes(payloadLength, &payload) ||
        !r.ReadBytes(kSignatureSize, &signature) || !r.empty()) {
        return FirmwareCheck::kMalformed;
    }
    // The signature first: nothing of an unsigned image is believed, not even its generation.
    const std::span<const uint8_t> signedPart = bytes.first(bytes.size() - kSignatureSize);
    const UniquePkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const UniqueMdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), signedPart.data(),
                         signedPart.size()) != 1) {
        return FirmwareCheck::kBadSignature;
    }
    if (imageGeneration != generation) return FirmwareCheck::kWrongGeneration;
    // *out is written only after every check has passed.
    out->generation = imageGeneration;
    out->version.assign(version.begin(), version.end());
    out->payload.assign(payload.begin(), payload.end());
    return FirmwareCheck::kOk;
}

}  // namespace nqx::vtoken::book
