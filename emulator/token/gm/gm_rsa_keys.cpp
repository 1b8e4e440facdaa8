// RSA 1024/2048 key pairs of containers (generation, enveloped import, signing, the raw exchange
// of GM_RSA_CRYPT) and the RSA operations with keys the host supplies.
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/sm4.h"
#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr uint32_t kSm4Ecb = 0x401;
constexpr uint8_t kOpDecrypt = 0, kOpPrivate = 1;
constexpr size_t kPkcs1Overhead = 11;

// 00 01, at least eight FF bytes, 00, data.
bool IsType1Block(std::span<const uint8_t> block) {
    if (block.size() < kPkcs1Overhead + 1 || block[0] != 0 || block[1] != 1) return false;
    size_t i = 2;
    while (i < block.size() && block[i] == 0xFF) ++i;
    return i >= 10 && i + 1 < block.size() && block[i] == 0;
}

// PKCS #5 padding removed in place; false when it is malformed.
bool Unpad(Bytes* data) {
    if (data->empty() || data->size() % 16 != 0) return false;
    const uint8_t pad = data->back();
    if (pad == 0 || pad > 16) return false;
    for (size_t i = data->size() - pad; i < data->size(); ++i)
        if ((*data)[i] != pad) return false;
    data->resize(data->size() - pad);
    return true;
}

Bytes RawAnswer(const Bytes& output) {
    ByteWriter w;
    w.WriteU16Le(uint16_t(output.size()));
    w.WriteBytes(output);
    return w.Take();
}

}  // namespace

// P1 names the slot: 1 the signature key pair, 0 the exchange key pair.
FamilyAnswer GmToken::GenRsaKeyPair(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    uint16_t bits = 0;
    if (!r.ReadU16Le(&bits) || !r.empty()) return Sw(sw::kInDataLen);
    if (!RsaBitsSupported(bits)) return Sw(sw::kInvalidParam);
    if (request.le != bits / 8 + 4) return Sw(sw::kWrongLength);
    if (container->Type() != 0 && container->Type() != kKeyRsa) return Sw(sw::kInvalidParam);
    UniquePkey key = RsaGenerate(bits);
    RsaNumbers numbers;
    if (!key || !RsaNumbersOf(key.get(), &numbers)) return Sw(sw::kInternal);
    const uint16_t stored = StoreKey(*container, request.p1, kKeyRsa, RsaToDer(key.get()));
    if (stored != sw::kOk) return Sw(stored);
    ByteWriter w;
    w.WriteBytes(numbers.n);
    w.WriteBytes(numbers.e);
    return Sw(sw::kOk, w.Take());
}

// PKCS #1 v1.5 signature of the data as given (a DigestInfo, or a bare digest).
FamilyAnswer GmToken::RsaSign(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    UniquePkey key = ContainerKey(*container, kSignatureSlot, kKeyRsa, &answer);
    if (!key) return answer;
    const size_t m = RsaBits(key.get()) / 8;
    const std::span<const uint8_t> data = r.rest();
    if (data.empty() || data.size() > m - kPkcs1Overhead) return Sw(sw::kInDataLen);
    if (request.le < 4 + m) return Sw(sw::kWrongLength);
    Bytes signature;
    if (!RsaRun(key.get(), RsaOp::kSign, RSA_PKCS1_PADDING, data, &signature)) return Sw(sw::kInternal);
    ByteWriter w;
    w.WriteU32Le(uint32_t(signature.size()));
    w.WriteBytes(signature);
    return Sw(sw::kOk, w.Take());
}

// BitLen (u16), modulus, exponent, data length, data, signature length, signature.
FamilyAnswer GmToken::RsaVerify(const FamilyRequest& request) {
    ByteReader r(request.data);
    size_t m = 0;
    UniquePkey key = ReadRsaPublicKey(r, true, &m);
    uint32_t dataLength = 0, signatureLength = 0;
    std::span<const uint8_t> data, signature;
    if (!key || !r.ReadU32Le(&dataLength) || !r.ReadBytes(dataLength, &data) ||
        !r.ReadU32Le(&signatureLength) || !r.ReadBytes(signatureLength, &signature) || !r.empty())
        return Sw(sw::kInDataLen);
    if (signature.size() != m || data.empty()) return Sw(sw::kInDataLen);
    return Sw(gm::RsaVerifyAtWidth(key.get(), m, data, signature) ? sw::kOk : sw::kVerifyFailed);
}

// The raw private-key exchange with a container key pair (P1 1 signature, 0 exchange). After the
// ids comes the operation, either as one byte and a zero byte or as a u32, then the block of
// exactly the modulus length; the key's length tells the two layouts apart. Operation 1 takes a
// PKCS #1 type 1 block only; operation 0 answers the decrypted block whatever its padding, which
// the host checks.
FamilyAnswer GmToken::RsaCrypt(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    UniquePkey key = ContainerKey(*container, request.p1, kKeyRsa, &answer);
    if (!key) return answer;
    const size_t m = RsaBits(key.get()) / 8;
    uint32_t operation = 0;
    if (r.remaining() == m + 2) {
        uint8_t op = 0, zero = 0;
        r.ReadU8(&op);
        r.ReadU8(&zero);
        if (zero != 0) return Sw(sw::kInvalidParam);
        operation = op;
    } else if (!(r.remaining() == m + 4 && r.ReadU32Le(&operation))) {
        return Sw(sw::kInDataLen);
    }
    const std::span<const uint8_t> block = r.rest();
    if (operation != kOpDecrypt && operation != kOpPrivate) return Sw(sw::kInvalidParam);
    if (operation == kOpPrivate && !IsType1Block(block)) return Sw(sw::kInData);
    Bytes output;
    if (!RsaRun(key.get(), RsaOp::kDecrypt, RSA_NO_PADDING, block, &output)) return Sw(sw::kInData);
    return Sw(sw::kOk, std::move(output));
}

// The exchange key pair arrives as the DER of its private key, SM4-ECB encrypted with PKCS #5
// padding under a key wrapped (PKCS #1 v1.5) to the container's signature key.
FamilyAnswer GmToken::ImportRsaKeyPair(const FamilyRequest& request) {
    ByteReader r(request.data);
    FamilyAnswer answer;
    ContainerObject* container = KeyContainer(r, true, &answer);
    if (!container) return answer;
    uint32_t algorithm = 0, wrappedLength = 0, encryptedLength = 0;
    std::span<const uint8_t> wrapped, encrypted;
    if (!r.ReadU32Le(&algorithm) || !r.ReadU32Le(&wrappedLength) || !r.ReadBytes(wrappedLength, &wrapped) ||
        !r.ReadU32Le(&encryptedLength) || !r.ReadBytes(encryptedLength, &encrypted) || !r.empty())
        return Sw(sw::kInDataLen);
    if (algorithm != kSm4Ecb)
        return Sw(algorithm == 0x101 || algorithm == 0x201 ? sw::kNotSupported : sw::kInvalidParam);
    if (encrypted.empty() || encrypted.size() % 16 != 0) return Sw(sw::kInDataLen);
    UniquePkey signKey = ContainerKey(*container, kSignatureSlot, kKeyRsa, &answer);
    if (!signKey) return answer;
    if (wrapped.size() != RsaBits(signKey.get()) / 8) return Sw(sw::kInDataLen);
    Bytes symmetric;
    if (!RsaRun(signKey.get(), RsaOp::kDecrypt, RSA_PKCS1_PADDING, wrapped, &symmetric) ||
        symmetric.size() != 16) {
        OPENSSL_cleanse(symmetric.data(), symmetric.size());
        return Sw(sw::kDecryptFailed);
    }
    Bytes der(encrypted.size());
    Sm4Context ctx;
    Sm4SetKeyDec(&ctx, symmetric.data());
    Sm4CryptEcb(&ctx, int(encrypted.size()), encrypted.data(), der.data());
    OPENSSL_cleanse(symmetric.data(), symmetric.size());
    OPENSSL_cleanse(&ctx, sizeof ctx);
    UniquePkey imported;
    if (Unpad(&der)) imported = RsaFromDer(der);
    OPENSSL_cleanse(der.data(), der.size());
    if (!imported) return Sw(sw::kDecryptPad);
    return Sw(StoreKey(*container, kEncryptionSlot, kKeyRsa, RsaToDer(imported.get())));
}

// A key pair for the host: n, e, d, p, q, dp, dq, qinv.
FamilyAnswer GmToken::GenExtRsaKey(const FamilyRequest& request) {
    uint16_t bits = 0;
    ByteReader r(request.data);
    if (!r.ReadU16Le(&bits) || !r.empty()) return Sw(sw::kInDataLen);
    if (!RsaBitsSupported(bits)) return Sw(sw::kInvalidParam);
    UniquePkey key = RsaGenerate(bits);
    RsaNumbers k;
    if (!key || !RsaNumbersOf(key.get(), &k)) return Sw(sw::kInternal);
    ByteWriter w;
    for (const Bytes* field : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv}) w.WriteBytes(*field);
    return Sw(sw::kOk, w.Take());
}

// The raw public-key operation on a block of the modulus length.
FamilyAnswer GmToken::ExtRsaPublicOp(const FamilyRequest& request) {
    ByteReader r(request.data);
    size_t m = 0;
    UniquePkey key = ReadRsaPublicKey(r, false, &m);
    uint32_t length = 0;
    std::span<const uint8_t> input;
    if (!key || !r.ReadU32Le(&length) || !r.ReadBytes(length, &input) || !r.empty())
        return Sw(sw::kInDataLen);
    if (input.size() != m) return Sw(sw::kInDataLen);
    if (request.le < m + 2) return Sw(sw::kWrongLength);
    Bytes output;
    if (!RsaRunAtWidth(key.get(), m, RsaOp::kEncrypt, RSA_NO_PADDING, input, &output)) return Sw(sw::kInData);
    return Sw(sw::kOk, RawAnswer(output));
}

// The raw private-key operation with a whole key the host supplies.
FamilyAnswer GmToken::ExtRsaPrivateOp(const FamilyRequest& request) {
    ByteReader r(request.data);
    uint32_t bits = 0, length = 0;
    RsaNumbers k;
    std::span<const uint8_t> input;
    auto read = [&r](size_t n, Bytes* out) {
        std::span<const uint8_t> bytes;
        if (!r.ReadBytes(n, &bytes)) return false;
        out->assign(bytes.begin(), bytes.end());
        return true;
    };
    if (!r.ReadU32Le(&bits) || !RsaBitsSupported(bits)) return Sw(sw::kInDataLen);
    const size_t m = bits / 8, h = bits / 16;
    const bool parsed = read(m, &k.n) && read(4, &k.e) && read(m, &k.d) && read(h, &k.p) && read(h, &k.q) &&
                        read(h, &k.dp) && read(h, &k.dq) && read(h, &k.qinv) && r.ReadU32Le(&length) &&
                        r.ReadBytes(length, &input) && r.empty() && input.size() == m;
    UniquePkey key = parsed ? RsaFromNumbers(k) : UniquePkey();
    if (!parsed) return Sw(sw::kInDataLen);
    if (!key) return Sw(sw::kInvalidParam);
    if (request.le < m + 2) return Sw(sw::kWrongLength);
    Bytes output;
    if (!RsaRun(key.get(), RsaOp::kDecrypt, RSA_NO_PADDING, input, &output)) return Sw(sw::kInData);
    return Sw(sw::kOk, RawAnswer(output));
}

}  // namespace nqx::vtoken::gm
