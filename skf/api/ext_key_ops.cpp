// RSA and SM2 operations with keys the caller holds, and verification of signatures, done by the
// token. Private keys pass through a buffer that is wiped after the command.
#include <cstring>

#include "base/byte_reader.h"
#include "key_fields.h"
#include "skf_library.h"

namespace nqx::skf {
namespace {

// Command descriptors looked up by name. EccVerify switches between kEccVerify and kExtEccVerify
// on its external flag.
constexpr auto& kRsaVerify = link::Command("GM_RSA_VERIFY");
constexpr auto& kExtRsaPublic = link::Command("GM_EXT_RSA_PUBKEY_OP");
constexpr auto& kExtRsaPrivate = link::Command("GM_EXT_RSA_PRIKEY_OP");
constexpr auto& kEccVerify = link::Command("GM_ECC_VERIFY");
constexpr auto& kExtEccVerify = link::Command("GM_EXT_ECC_VERIFY");
constexpr auto& kExtEccEncrypt = link::Command("GM_EXT_ECC_ENCRYPT");
constexpr auto& kExtEccDecrypt = link::Command("GM_EXT_ECC_DECRYPT");
constexpr auto& kExtEccSign = link::Command("GM_EXT_ECC_SIGN");
// Exclusive bound: ExtEccEncrypt and ExtEccDecrypt accept 1 to 1951 bytes.
constexpr ULONG kEccPlainLimit = 1952;
// Inclusive bound: ExtEccSign accepts 1 to 2048 bytes.
constexpr ULONG kExtSignLimit = 2048;
// Added to the plaintext length to size ExtEccEncrypt's expected reply: 32 bytes of plaintext ask
// for 129.
constexpr size_t kSm2CipherOverhead = 97;

// Wipes a command's data on every way out.
struct Wiped {
    // Owns the whole command, key bytes included, until the function that built it returns.
    std::vector<uint8_t> bytes;
    // Runs on every return after construction, including early returns on a failed Send or a
    // malformed reply.
    ~Wiped() { SecureZeroMemory(bytes.data(), bytes.size()); }
};

}  // namespace

// Expects a reply of a little-endian 16-bit length followed by exactly that many bytes, with
// nothing trailing; any other shape gives SAR_FAIL. On success the value is copied out and
// *outputLength set to its size. The copy is skipped for a zero size.
ULONG SkfLibrary::RawRsaAnswer(const ApduReply& reply, BYTE_SKF* output, ULONG* outputLength) {
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint16_t size = 0;
    std::span<const uint8_t> value;
    if (!r.ReadU16Le(&size) || !r.ReadBytes(size, &value) || !r.empty()) return SAR_FAIL;
    // For example, a 256-byte result with *outputLength 128 sets it to 256 and returns
    // SAR_BUFFER_TOO_SMALL, copying nothing.
    if (*outputLength < size) {
        *outputLength = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    if (size) std::memcpy(output, value.data(), size);
    *outputLength = size;
    return SAR_OK;
}

ULONG SkfLibrary::RsaVerify(DEVHANDLE handle, const RSAPUBLICKEYBLOB* key, const BYTE_SKF* data, ULONG length,
                            const BYTE_SKF* signature, ULONG signatureLength) {
    const auto device = handles_.FindDevice(handle);
    // A null key, data or signature is reported as SAR_INVALIDHANDLEERR, the same as a bad device
    // handle.
    if (!device || !key || !data || !signature) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(key->BitLen)) return SAR_INVALIDPARAMERR;
    // The signature may not exceed the modulus size: 256 bytes for a 2048-bit key. A zero-length
    // signature passes this check.
    if (length == 0 || length > kMaxCommandData || signatureLength > key->BitLen / 8) return SAR_INDATALENERR;
    ByteWriter w;
    WriteRsaPublicKey(w, *key, true);
    w.WriteU32Le(length);
    w.WriteBytes(data, length);
    w.WriteU32Le(signatureLength);
    w.WriteBytes(signature, signatureLength);
    // The command carries the public key, then a 32-bit length and the data, then a 32-bit length
    // and the signature. Only the result code matters.
    return ResultOf(Send(*device, kRsaVerify, 0, 0, w.Take(), 0));
}

ULONG SkfLibrary::ExtRsaPublicOp(DEVHANDLE handle, const RSAPUBLICKEYBLOB* key, const BYTE_SKF* input,
                                 ULONG length, BYTE_SKF* output, ULONG* outputLength) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !key || !input || !outputLength) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(key->BitLen)) return SAR_INVALIDPARAMERR;
    // Modulus size in bytes: 1024 bits gives 128, 2048 gives 256.
    const ULONG m = key->BitLen / 8;
    // A null output is a size query. It returns m before the input length is checked and without
    // contacting the token.
    if (!output) {
        *outputLength = m;
        return SAR_OK;
    }
    // Input must be 1 to m bytes, e.g. 1..256 for a 2048-bit key.
    if (length == 0 || length > m) return SAR_INDATALENERR;
    ByteWriter w;
    WriteRsaPublicKey(w, *key, false);
    w.WriteU32Le(length);
    w.WriteBytes(input, length);
    // Asks for m + 2 bytes: the 2-byte length prefix RawRsaAnswer reads plus up to m bytes of
    // result. A 2048-bit key asks for 258.
    return RawRsaAnswer(Send(*device, kExtRsaPublic, 0, 0, w.Take(), uint16_t(m + 2)), output, outputLength);
}

ULONG SkfLibrary::ExtRsaPrivateOp(DEVHANDLE handle, const RSAPRIVATEKEYBLOB* key, const BYTE_SKF* input,
                                  ULONG length, BYTE_SKF* output, ULONG* outputLength) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !key || !input || !outputLength) return SAR_INVALIDHANDLEERR;
    if (!RsaBitsOk(key->BitLen)) return SAR_INVALIDPARAMERR;
    // h is half the modulus size for the CRT fields: a 2048-bit key gives m = 256 and h = 128.
    const size_t m = key->BitLen / 8, h = key->BitLen / 16;
    if (!output) {
        *outputLength = ULONG(m);
        return SAR_OK;
    }
    if (length == 0 || length > m) return SAR_INDATALENERR;
    ByteWriter w;
    w.WriteU32Le(key->BitLen);
    // Modulus and private exponent are right-aligned in their arrays, so only their last m bytes
    // are sent.
    w.WriteBytes(key->Modulus + sizeof key->Modulus - m, m);
    w.WriteBytes(key->PublicExponent, sizeof key->PublicExponent);
    w.WriteBytes(key->PrivateExponent + sizeof key->PrivateExponent - m, m);
    // Each of the five CRT fields is treated as 128 bytes wide and sent as its last h bytes.
    for (const BYTE_SKF* field :
         {key->Prime1, key->Prime2, key->Prime1Exponent, key->Prime2Exponent, key->Coefficient})
        w.WriteBytes(field + 128 - h, h);
    w.WriteU32Le(length);
    w.WriteBytes(input, length);
    // The command holds the private key, so it goes into Wiped. It is zeroed after Send returns,
    // whatever the result.
    Wiped data{w.Take()};
    return RawRsaAnswer(Send(*device, kExtRsaPrivate, 0, 0, data.bytes, uint16_t(m + 2)), output,
                        outputLength);
}

ULONG SkfLibrary::EccVerify(DEVHANDLE handle, const ECCPUBLICKEYBLOB* key, const BYTE_SKF* data, ULONG length,
                            const ECCSIGNATUREBLOB* signature, bool external) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    // Unlike the RSA paths, null inputs here give SAR_INDATAERR; only a bad device handle gives
    // SAR_INVALIDHANDLEERR.
    if (!key || !data || !signature) return SAR_INDATAERR;
    if (key->BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    if (length == 0 || length > kMaxCommandData) return SAR_INDATALENERR;
    ByteWriter w;
    WriteEccPublicKey(w, *key);
    w.WriteU32Le(length);
    w.WriteBytes(data, length);
    // r and s are 64-byte fields with the value right-aligned; only their last kSm2Q bytes go to
    // the token.
    w.WriteBytes(signature->r + 64 - kSm2Q, kSm2Q);
    w.WriteBytes(signature->s + 64 - kSm2Q, kSm2Q);
    return ResultOf(Send(*device, external ? kExtEccVerify : kEccVerify, 0, 0, w.Take(), 0));
}

ULONG SkfLibrary::ExtEccEncrypt(DEVHANDLE handle, const ECCPUBLICKEYBLOB* key, const BYTE_SKF* plain,
                                ULONG length, ECCCIPHERBLOB* cipher) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    if (!plain || !key || !cipher) return SAR_INDATAERR;
    // The length is checked before the key size, so a bad length with a wrong key reports
    // SAR_INDATALENERR.
    if (length == 0 || length >= kEccPlainLimit) return SAR_INDATALENERR;
    if (key->BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    ByteWriter w;
    WriteEccPublicKey(w, *key);
    w.WriteU32Le(length);
    w.WriteBytes(plain, length);
    const ApduReply reply =
        Send(*device, kExtEccEncrypt, 0, 0, w.Take(), uint16_t(length + kSm2CipherOverhead));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // FillCipherRecord turns the reply into *cipher for this plaintext length; if it refuses the
    // reply, the result is SAR_FAIL.
    return FillCipherRecord(reply.data, length, cipher) ? SAR_OK : SAR_FAIL;
}

ULONG SkfLibrary::ExtEccDecrypt(DEVHANDLE handle, const ECCPRIVATEKEYBLOB* key, const ECCCIPHERBLOB* cipher,
                                BYTE_SKF* plain, ULONG* length) {
    const auto device = handles_.FindDevice(handle);
    if (!device || !length) return SAR_INVALIDHANDLEERR;
    if (!key || !cipher) return SAR_INDATAERR;
    if (key->BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    // The plaintext is as long as the cipher's CipherLen, so that value serves as both the size
    // check and the size-query answer.
    const ULONG cipherLength = cipher->CipherLen;
    if (cipherLength == 0 || cipherLength >= kEccPlainLimit) return SAR_INDATALENERR;
    if (!plain) {
        *length = cipherLength;
        return SAR_OK;
    }
    if (*length < cipherLength) {
        *length = cipherLength;
        return SAR_BUFFER_TOO_SMALL;
    }
    ByteWriter w;
    w.WriteU32Le(key->BitLen);
    w.WriteBytes(key->PrivateKey + 64 - kSm2Q, kSm2Q);
    WriteCipherRecord(w, *cipher, cipherLength);
    Wiped data{w.Take()};
    // Asks for cipherLength + 4 bytes: the 32-bit length prefix checked below plus the plaintext.
    const ApduReply reply = Send(*device, kExtEccDecrypt, 0, 0, data.bytes, uint16_t(cipherLength + 4));
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    ByteReader r(reply.data);
    uint32_t size = 0;
    std::span<const uint8_t> value;
    // The reply must be a 32-bit length equal to CipherLen, exactly that many bytes, and nothing
    // after them.
    if (!r.ReadU32Le(&size) || size != cipherLength || !r.ReadBytes(size, &value) || !r.empty())
        return SAR_FAIL;
    std::memcpy(plain, value.data(), size);
    *length = size;
    return SAR_OK;
}

ULONG SkfLibrary::ExtEccSign(DEVHANDLE handle, const ECCPRIVATEKEYBLOB* key, const BYTE_SKF* data,
                             ULONG length, ECCSIGNATUREBLOB* signature) {
    const auto device = handles_.FindDevice(handle);
    if (!device) return SAR_INVALIDHANDLEERR;
    if (!key || !data || !signature) return SAR_INDATAERR;
    if (length == 0 || length > kExtSignLimit) return SAR_INDATALENERR;
    if (key->BitLen != kSm2Bits) return SAR_INVALIDPARAMERR;
    ByteWriter w;
    w.WriteU32Le(key->BitLen);
    w.WriteBytes(key->PrivateKey + 64 - kSm2Q, kSm2Q);
    w.WriteU32Le(length);
    w.WriteBytes(data, length);
    Wiped command{w.Take()};
    const ApduReply reply = Send(*device, kExtEccSign, 0, 0, command.bytes);
    const ULONG result = ResultOf(reply);
    if (result != SAR_OK) return result;
    // The reply must be exactly r followed by s, kSm2Q bytes each.
    if (reply.data.size() != 2 * kSm2Q) return SAR_FAIL;
    // Starts zeroed, so bytes PlaceRight does not write in the 64-byte r and s fields stay zero.
    ECCSIGNATUREBLOB out{};
    PlaceRight(out.r, 64, std::span(reply.data).first(kSm2Q));
    PlaceRight(out.s, 64, std::span(reply.data).subspan(kSm2Q));
    *signature = out;
    return SAR_OK;
}

}  // namespace nqx::skf
