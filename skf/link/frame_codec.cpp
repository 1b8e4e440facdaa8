#include "link/frame_codec.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"

namespace nqx::link {

bool IsProtectedFrame(bool flagSet, uint8_t mtype, uint8_t cla, uint8_t ins, bool slotSecure) {
    if (!flagSet || !slotSecure || mtype == 1) return false;
    if (mtype == 2) return cla == 0x01 || ins == 0x05;
    return true;
}

uint32_t ComputeFrameMac(const Key16& key, std::span<const uint8_t> bytes, const Key16& iv) {
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    const size_t blocks = (bytes.size() + 15) / 16;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t block[16] = {};
        const size_t n = std::min<size_t>(16, bytes.size() - b * 16);
        std::memcpy(block, bytes.data() + b * 16, n);
        Sm4CryptCbc(&ctx, kSm4Encrypt, 16, chain, block, block);
    }
    return blocks ? uint32_t(chain[0]) << 24 | uint32_t(chain[1]) << 16 | uint32_t(chain[2]) << 8 | chain[3]
                  : uint32_t(iv[0]) << 24 | uint32_t(iv[1]) << 16 | uint32_t(iv[2]) << 8 | iv[3];
}

std::vector<uint8_t> SealPayload(const Key16& key, std::span<const uint8_t> payload) {
    const size_t pad = PadLength(payload.size());
    std::vector<uint8_t> sealed(payload.begin(), payload.end());
    sealed.resize(payload.size() + pad, uint8_t(pad));
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    Sm4CryptEcb(&ctx, int(sealed.size()), sealed.data(), sealed.data());
    return sealed;
}

bool OpenPayload(const Key16& key, std::span<const uint8_t> sealed, size_t plainLength,
                 std::vector<uint8_t>* plain) {
    if (sealed.size() % 16 != 0 || sealed.size() < plainLength + 1 || sealed.size() > plainLength + 16)
        return false;
    std::vector<uint8_t> bytes(sealed.begin(), sealed.end());
    Sm4Context ctx;
    Sm4SetKeyDec(&ctx, key.data());
    Sm4CryptEcb(&ctx, int(bytes.size()), bytes.data(), bytes.data());
    bytes.resize(plainLength);
    *plain = std::move(bytes);
    return true;
}

std::vector<uint8_t> SealRequest(std::span<const uint8_t> plain, const Key16* key, uint32_t counter,
                                 const Key16& iv) {
    ByteWriter w;
    if (key) {
        std::vector<uint8_t> head(plain.begin(), plain.begin() + kRequestHeaderSize);
        head[1] |= kFlagProtected;
        w.WriteBytes(head);
        w.WriteBytes(SealPayload(*key, plain.subspan(kRequestHeaderSize)));
        w.WriteU32Be(counter);
        const uint32_t mac = ComputeFrameMac(*key, w.written(), iv);
        w.WriteU32Be(mac);
    } else {
        w.WriteBytes(plain);
        w.WriteU32Be(counter);
        w.WriteU32Be(0);
    }
    return w.Take();
}

std::vector<uint8_t> SealAnswer(uint8_t byte0, uint16_t linkStatus, std::span<const uint8_t> payload,
                                const Key16* key, uint32_t counter, const Key16& iv) {
    ByteWriter w;
    w.WriteU8(byte0);
    w.WriteU8(key ? kFlagProtected : 0);
    w.WriteU16Be(0);
    w.WriteU16Be(linkStatus);
    w.WriteU16Be(uint16_t(payload.size()));
    if (key) {
        w.WriteBytes(SealPayload(*key, payload));
        w.WriteU32Be(counter);
        w.WriteU32Be(ComputeFrameMac(*key, w.written(), iv));
    } else {
        w.WriteBytes(payload);
        w.WriteU32Be(counter);
        w.WriteU32Be(0);
    }
    return w.Take();
}

uint16_t Crc16Modbus(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
// Bytes 18 and 19 of SHA-1 over the fragment from its marker byte to the end of its CRC.
std::array<uint8_t, 2> FragmentCheck(std::span<const uint8_t> markerToCrc) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(markerToCrc.data(), markerToCrc.size(), digest);
    return {digest[18], digest[19]};
}
}  // namespace

std::vector<uint8_t> BuildFragment(std::span<const uint8_t, 4> frameHead, uint8_t control,
                                   std::span<const uint8_t> piece) {
    ByteWriter w;
    w.WriteBytes(frameHead);
    w.WriteU16Be(uint16_t(piece.size() + 8));
    w.WriteU8(kFragmentMarker);
    w.WriteU8(control);
    w.WriteU16Be(uint16_t(piece.size() + 2));
    w.WriteBytes(piece);
    w.WriteU16Be(Crc16Modbus(piece));
    const auto check = FragmentCheck(w.written().subspan(6));
    w.WriteBytes(check.data(), check.size());
    return w.Take();
}

bool ParseFragment(std::span<const uint8_t> fragmentFromLength, FragmentView* out) {
    ByteReader r(fragmentFromLength);
    uint16_t total = 0, inner = 0, crc = 0;
    uint8_t marker = 0, control = 0;
    std::span<const uint8_t> data, check;
    if (!r.ReadU16Be(&total) || total < 8 || !r.ReadU8(&marker) || marker != kFragmentMarker ||
        !r.ReadU8(&control) || !r.ReadU16Be(&inner) || inner + 6 != total ||
        !r.ReadBytes(inner - 2u, &data) || !r.ReadU16Be(&crc) || !r.ReadBytes(2, &check))
        return false;
    if (crc != Crc16Modbus(data)) return false;
    const auto expected = FragmentCheck(fragmentFromLength.subspan(2, total - 2u));
    if (check[0] != expected[0] || check[1] != expected[1]) return false;
    out->control = control;
    out->data = data;
    return true;
}

std::array<uint8_t, 12> WriteFrameCdb(uint16_t frameLength) {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = 0xE2;
    cdb[7] = uint8_t(frameLength >> 8);
    cdb[8] = uint8_t(frameLength);
    return cdb;
}

std::array<uint8_t, 12> ReadAnswerCdb() {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = 0xE1;
    return cdb;
}

std::array<uint8_t, 6> InquiryCdb(uint8_t allocationLength) {
    return {0x12, 0, 0, 0, allocationLength, 0};
}

}  // namespace nqx::link
