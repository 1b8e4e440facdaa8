// SM2 key pairs of a container: generation, signing and the public key's export.
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "key_fields.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

constexpr auto& kGenEccKeyPair = link::Command("GM_GEN_ECC_KEYPAIR");
constexpr auto& kEccSign = link::Command("GM_ECC_SIGN");
constexpr auto& kGetContainerType = link::Command("GM_GET_CONTAINER_TYPE");
constexpr auto& kExportPublicKey = link::Command("GM_EXPORT_PUBLIC_KEY");
// This is the only algorithm id GenEccKeyPair accepts; any other gives SAR_INDATAERR.
constexpr ULONG kSm2SignAlg = 0x00020100;
constexpr size_t kQ = kSm2Q;
// Container type codes as GM_GET_CONTAINER_TYPE answers them; ExportPublicKey treats other values
// as no key pair.
constexpr uint32_t kTypeRsa = 1, kTypeEcc = 2;

}  // namespace

ULONG SkfLibrary::GenEccKeyPair(HCONTAINER handle, ULONG algId, ECCPUBLICKEYBLOB* blob) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !blob) return SAR_INVALIDHANDLEERR;
    if (algId != kSm2SignAlg) return SAR_INDATAERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    // The request is the container ids and the fixed SM2 bit length. The answer must be exactly X
    // then Y, kQ bytes each, which are right-aligned into the 64-byte fields of a zeroed blob.
    w.WriteU32Le(kSm2Bits);
    const ApduReply reply = Send(container->device, kGenEccKeyPair, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    if (reply.data.size() != 2 * kQ) return SAR_FAIL;
    ECCPUBLICKEYBLOB out{};
    out.BitLen = kSm2Bits;
    std::memcpy(out.XCoordinate + 64 - kQ, reply.data.data(), kQ);
    std::memcpy(out.YCoordinate + 64 - kQ, reply.data.data() + kQ, kQ);
    *blob = out;
    return SAR_OK;
}

// Answer: bit length b (u32), r and s of b / 8 bytes each, right-aligned in their fields.
ULONG SkfLibrary::EccSignData(HCONTAINER handle, const BYTE_SKF* data, ULONG length,
                              ECCSIGNATUREBLOB* signature) {
    const auto container = handles_.FindContainer(handle);
    if (!container) return SAR_INVALIDHANDLEERR;
    if (!data || !signature) return SAR_INDATAERR;
    ByteWriter w;
    w.WriteBytes(ContainerIds(*container));
    w.WriteBytes(data, length);
    const ApduReply reply = Send(container->device, kEccSign, 0, 0, w.Take());
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t bits = 0;
    std::span<const uint8_t> rs, ss;
    if (!r.ReadU32Le(&bits)) return SAR_FAIL;
    // A length above 512 bits, which cannot fit the 64-byte r and s fields, gives SAR_RSADECERR. A
    // length that is not a whole number of bytes gives SAR_FAIL.
    if (bits > 512) return SAR_RSADECERR;
    if (bits % 8 != 0 || !r.ReadBytes(bits / 8, &rs) || !r.ReadBytes(bits / 8, &ss) || !r.empty())
        return SAR_FAIL;
    ECCSIGNATUREBLOB out{};
    // Example: 256 bits gives 32-byte r and s, copied to offset 32 of their fields with zeros in
    // front.
    std::memcpy(out.r + 64 - rs.size(), rs.data(), rs.size());
    std::memcpy(out.s + 64 - ss.size(), ss.data(), ss.size());
    *signature = out;
    return SAR_OK;
}

// The record follows the key the token holds: its real bit length, and no record at all for a
// container without a key pair.
ULONG SkfLibrary::ExportPublicKey(HCONTAINER handle, BOOL_SKF sign, BYTE_SKF* blob, ULONG* length) {
    const auto container = handles_.FindContainer(handle);
    if (!container || !length) return SAR_INVALIDHANDLEERR;
    // This takes two round trips: the container type decides which record and size apply before
    // the export itself is sent.
    const ApduReply typeReply = Send(container->device, kGetContainerType, 0, 0, container->containerId);
    ULONG result = ResultOf(typeReply);
    if (result != SAR_OK) return result;
    if (typeReply.data.size() != 1) return SAR_FAIL;
    const uint32_t type = typeReply.data[0];
    if (type != kTypeRsa && type != kTypeEcc) return SAR_KEYNOTFOUNTERR;
    const ULONG size = type == kTypeEcc ? sizeof(ECCPUBLICKEYBLOB) : sizeof(RSAPUBLICKEYBLOB);
    // A null blob is a size query, answered from the type alone without the export command.
    if (!blob) {
        *length = size;
        return SAR_OK;
    }
    if (*length < size) {
        *length = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    const ApduReply reply =
        Send(container->device, kExportPublicKey, sign ? 1 : 0, 0, ContainerIds(*container), uint16_t(size));
    result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t bits = 0;
    if (!r.ReadU32Le(&bits)) return SAR_FAIL;
    if (type == kTypeEcc) {
        std::span<const uint8_t> x, y;
        // For SM2 the bit length must be kSm2Bits, and exactly X and Y must follow.
        if (bits != kSm2Bits || !r.ReadBytes(kQ, &x) || !r.ReadBytes(kQ, &y) || !r.empty()) return SAR_FAIL;
        ECCPUBLICKEYBLOB out{};
        out.BitLen = bits;
        std::memcpy(out.XCoordinate + 64 - kQ, x.data(), kQ);
        std::memcpy(out.YCoordinate + 64 - kQ, y.data(), kQ);
        std::memcpy(blob, &out, sizeof out);
    } else {
        std::span<const uint8_t> exponent, modulus;
        // For RSA the length must be 1024 or 2048 bits. A 4-byte exponent, copied as received,
        // comes first, then the modulus, right-aligned in its 256-byte field. For example, 1024
        // bits puts 128 bytes at offset 128.
        if ((bits != 1024 && bits != 2048) || !r.ReadBytes(4, &exponent) ||
            !r.ReadBytes(bits / 8, &modulus) || !r.empty())
            return SAR_FAIL;
        RSAPUBLICKEYBLOB out{};
        out.AlgID = kAlgRsa;
        out.BitLen = bits;
        std::memcpy(out.Modulus + 256 - modulus.size(), modulus.data(), modulus.size());
        std::memcpy(out.PublicExponent, exponent.data(), 4);
        std::memcpy(blob, &out, sizeof out);
    }
    *length = size;
    return SAR_OK;
}

}  // namespace nqx::skf
