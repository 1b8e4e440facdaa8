/*
 * Converts between a FirmwareImage and its signed byte form. BuildFirmwareImage writes the header,
 * version and payload with ByteWriter, then appends MakerSign's signature over all bytes written
 * so far. CheckFirmwareImage reads the same fields back in the same order with ByteReader and
 * verifies that signature with MakerSigned. Only after the signature holds does it compare the
 * generation byte and copy fields out.
 */
#include "protocol/firmware_image.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::proto {
namespace {

// The first four bytes of every image; a mismatch makes CheckFirmwareImage answer kMalformed.
constexpr uint8_t kMagic[4] = {'N', 'Q', 'X', 'F'};
constexpr uint8_t kFormat = 1;
// The upper bound on version length. BuildFirmwareImage does not enforce it, but
// CheckFirmwareImage does.
constexpr size_t kMaxVersion = 32;

// True for 1 to 32 bytes that are all digits or dots. For example "1.02.010" passes, while "1.0x",
// "" and 33 ones fail.
bool IsVersionText(std::span<const uint8_t> text) {
    return !text.empty() && text.size() <= kMaxVersion &&
           std::all_of(text.begin(), text.end(),
                       [](uint8_t c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::vector<uint8_t> BuildFirmwareImage(const MakerSigningSeed& seed, const FirmwareImage& image) {
    ByteWriter w;
    w.WriteBytes(kMagic, sizeof kMagic);
    w.WriteU8(kFormat);
    w.WriteU8(image.generation);
    // The length is written as given, even when it is 0 or over 32, so a built image can still
    // fail CheckFirmwareImage as kMalformed; the tests use this to make bad versions.
    w.WriteU16Le(uint16_t(image.version.size()));
    w.WriteBytes(image.version.data(), image.version.size());
    w.WriteU32Le(uint32_t(image.payload.size()));
    w.WriteBytes(image.payload.data(), image.payload.size());
    // The signature covers exactly these bytes (magic through payload), and it is appended after
    // them.
    std::vector<uint8_t> out = w.Take();
    const std::vector<uint8_t> signature = MakerSign(seed, out);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

FirmwareCheck CheckFirmwareImage(const MakerPublicKey& key, uint8_t generation,
                                 std::span<const uint8_t> bytes, FirmwareImage* out) {
    ByteReader r(bytes);
    std::span<const uint8_t> magic, version, payload, signature;
    uint8_t format = 0, imageGeneration = 0;
    uint16_t versionLength = 0;
    uint32_t payloadLength = 0;
    // The whole layout is parsed before any signature work. Any short read, wrong magic or format,
    // bad version text, or a byte left after the 64-byte signature ends here.
    if (!r.ReadBytes(sizeof kMagic, &magic) || !std::equal(magic.begin(), magic.end(), kMagic) ||
        !r.ReadU8(&format) || format != kFormat || !r.ReadU8(&imageGeneration) ||
        !r.ReadU16Le(&versionLength) || !r.ReadBytes(versionLength, &version) || !IsVersionText(version) ||
        !r.ReadU32Le(&payloadLength) || !r.ReadBytes(payloadLength, &payload) ||
        !r.ReadBytes(kMakerSignatureSize, &signature) || !r.empty()) {
        return FirmwareCheck::kMalformed;
    }
    // The reader has consumed the signature last with nothing left, so bytes holds at least
    // kMakerSignatureSize bytes and this prefix is exactly what BuildFirmwareImage signed.
    if (!MakerSigned(key, bytes.first(bytes.size() - kMakerSignatureSize), signature))
        return FirmwareCheck::kBadSignature;
    // The generation check comes after the signature check, so a changed generation byte reports
    // kBadSignature rather than kWrongGeneration.
    if (generation != 0 && imageGeneration != generation) return FirmwareCheck::kWrongGeneration;
    // On every failing path *out is left as the caller had it.
    if (out) {
        out->generation = imageGeneration;
        out->version.assign(version.begin(), version.end());
        out->payload.assign(payload.begin(), payload.end());
    }
    return FirmwareCheck::kOk;
}

}  // namespace nqx::proto
