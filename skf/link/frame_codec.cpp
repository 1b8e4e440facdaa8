/*
 * Frames link traffic and protects it. Requests carry a 6-byte header (byte0, flags, kind, length)
 * and answers an 8-byte one (byte0, flags, a zero field, link status, length), each followed by
 * the payload. A protected frame sets kFlagProtected, encrypts its padded payload with SM4-ECB and
 * ends in a counter and a 4-byte SM4 CBC-MAC over everything before the MAC. A clear frame ends in
 * a counter and a zero MAC. Fragments, the two-byte read-transfer prefix and the 12- and 6-byte
 * CDBs that carry frames are encoded and decoded here too.
 */
#include "link/frame_codec.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "crypto/sm4.h"
#include "link/command_codec.h"
#include "link/command_table.h"

namespace nqx::link {

bool IsProtectedFrame(bool flagSet, uint8_t mtype, uint8_t cla, uint8_t ins, bool slotSecure) {
    // Protection needs the frame's flag and a secure slot; MTYPE 1 is never protected.
    if (!flagSet || !slotSecure || mtype == 1) return false;
    // MTYPE 2 is protected only with CLA 0x01 or INS 0x05; every other MTYPE is protected once the
    // first test passes.
    if (mtype == 2) return cla == 0x01 || ins == 0x05;
    return true;
}

std::vector<uint8_t> EncodeRequest(uint8_t byte0, uint8_t flags, uint16_t kind,
                                   std::span<const uint8_t> payload) {
    ByteWriter w;
    w.WriteU8(byte0);
    w.WriteU8(flags);
    w.WriteU16Be(kind);
    w.WriteU16Be(uint16_t(payload.size()));
    w.WriteBytes(payload);
    return w.Take();
}

namespace {
bool ReadRequestHeader(ByteReader& r, RequestHeader* h) {
    return r.ReadU8(&h->byte0) && r.ReadU8(&h->flags) && r.ReadU16Be(&h->kind) && r.ReadU16Be(&h->length);
}
bool ReadAnswerHeader(ByteReader& r, AnswerHeader* h) {
    uint16_t zero = 0;
    // Bytes 2 and 3 of an answer header are read and dropped; both encoders write them as zero.
    return r.ReadU8(&h->byte0) && r.ReadU8(&h->flags) && r.ReadU16Be(&zero) && r.ReadU16Be(&h->linkStatus) &&
           r.ReadU16Be(&h->length);
}
}  // namespace

bool DecodeRequestHeader(std::span<const uint8_t> raw, RequestHeader* header) {
    ByteReader r(raw);
    return ReadRequestHeader(r, header);
}

bool DecodeRequest(std::span<const uint8_t> plain, RequestHeader* header, std::span<const uint8_t>* payload) {
    ByteReader r(plain);
    // Plain frames only: there is no trailer, and any byte beyond the announced length fails the
    // decode.
    return ReadRequestHeader(r, header) && r.ReadBytes(header->length, payload) && r.empty();
}

std::vector<uint8_t> EncodeAnswer(const AnswerHeader& header, std::span<const uint8_t> payload) {
    ByteWriter w;
    w.WriteU8(header.byte0);
    w.WriteU8(header.flags);
    w.WriteU16Be(0);
    w.WriteU16Be(header.linkStatus);
    w.WriteU16Be(uint16_t(payload.size()));
    w.WriteBytes(payload);
    return w.Take();
}

bool DecodeAnswer(std::span<const uint8_t> answer, AnswerHeader* header, std::span<const uint8_t>* payload) {
    ByteReader r(answer);
    return ReadAnswerHeader(r, header) && r.ReadBytes(header->length, payload) && r.empty();
}

uint16_t LinkStatusOf(std::span<const uint8_t> answer) {
    ByteReader r(answer);
    AnswerHeader header;
    // A header too short to read also yields 0, the same value as a real status of 0.
    return ReadAnswerHeader(r, &header) ? header.linkStatus : 0;
}

FrameCheck OpenAnswer(std::span<const uint8_t> raw, const Key16* key, const Key16& iv, AnswerHeader* header,
                      std::vector<uint8_t>* payload) {
    ByteReader r(raw);
    if (raw.size() < kMinAnswerFrame || !ReadAnswerHeader(r, header)) return FrameCheck::kMalformed;
    // The body is what lies between the header and the trailer; the header's length is checked
    // against it only in the clear branch.
    const size_t body = raw.size() - kAnswerHeaderSize - kTrailerSize;
    if (key) {
        // A clear answer to a protected request could come from anyone: refuse it.
        if (!header->protectedFlag()) return FrameCheck::kBadMac;
        std::span<const uint8_t> sealed;
        uint32_t counter = 0, mac = 0;
        if (!r.ReadBytes(body, &sealed) || !r.ReadU32Be(&counter) || !r.ReadU32Be(&mac))
            return FrameCheck::kMalformed;
        // The MAC covers every byte except the last four, so the counter is covered too.
        if (ComputeFrameMac(*key, raw.first(raw.size() - 4), iv) != mac) return FrameCheck::kBadMac;
        return OpenPayload(*key, sealed, header->length, payload) ? FrameCheck::kOk : FrameCheck::kBadMac;
    }
    std::span<const uint8_t> clear;
    // In a clear answer, bytes after the announced payload and before the trailer are skipped.
    if (header->length > body || !r.ReadBytes(header->length, &clear)) return FrameCheck::kMalformed;
    payload->assign(clear.begin(), clear.end());
    return FrameCheck::kOk;
}

FrameCheck OpenRequest(std::span<const uint8_t> raw, const Key16* slotKey, const Key16& iv,
                       RequestHeader* header, std::vector<uint8_t>* payload, uint32_t* counter) {
    ByteReader r(raw);
    if (!ReadRequestHeader(r, header)) return FrameCheck::kMalformed;
    if (header->protectedFlag()) {
        if (!slotKey) return FrameCheck::kNoChannel;
        // The announced length is the plain length, so the sealed length adds the padding back.
        const size_t sealedLength = header->length + PadLength(header->length);
        std::span<const uint8_t> sealed;
        uint32_t mac = 0;
        if (!r.ReadBytes(sealedLength, &sealed) || !r.ReadU32Be(counter) || !r.ReadU32Be(&mac))
            return FrameCheck::kMalformed;
        // Header, sealed payload and counter: the same span SealRequest passes to ComputeFrameMac.
        const size_t macCovered = kRequestHeaderSize + sealedLength + 4;
        if (ComputeFrameMac(*slotKey, raw.first(macCovered), iv) != mac ||
            !OpenPayload(*slotKey, sealed, header->length, payload))
            return FrameCheck::kBadMac;
        return FrameCheck::kOk;
    }
    std::span<const uint8_t> clear;
    // A clear request's MAC field is not read.
    if (!r.ReadBytes(header->length, &clear) || !r.ReadU32Be(counter)) return FrameCheck::kMalformed;
    payload->assign(clear.begin(), clear.end());
    return FrameCheck::kOk;
}

uint32_t ComputeFrameMac(const Key16& key, std::span<const uint8_t> bytes, const Key16& iv) {
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    // Rounds up and zero-fills the last block: 20 bytes give 2 blocks, the second holding 4 data
    // bytes and 12 zeros.
    const size_t blocks = (bytes.size() + 15) / 16;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t block[16] = {};
        const size_t n = std::min<size_t>(16, bytes.size() - b * 16);
        std::memcpy(block, bytes.data() + b * 16, n);
        // The CBC call chains through chain, so after the loop it holds the last cipher block.
        Sm4CryptCbc(&ctx, kSm4Encrypt, 16, chain, block, block);
    }
    // The MAC is the first four bytes of the last block, big-endian; empty input yields the first
    // four bytes of the IV.
    return blocks ? uint32_t(chain[0]) << 24 | uint32_t(chain[1]) << 16 | uint32_t(chain[2]) << 8 | chain[3]
                  : uint32_t(iv[0]) << 24 | uint32_t(iv[1]) << 16 | uint32_t(iv[2]) << 8 | iv[3];
}

std::vector<uint8_t> SealPayload(const Key16& key, std::span<const uint8_t> payload) {
    const size_t pad = PadLength(payload.size());
    std::vector<uint8_t> sealed(payload.begin(), payload.end());
    // Each pad byte holds the pad count, in the manner of PKCS#7.
    sealed.resize(payload.size() + pad, uint8_t(pad));
    Sm4Context ctx;
    Sm4SetKeyEnc(&ctx, key.data());
    Sm4CryptEcb(&ctx, int(sealed.size()), sealed.data(), sealed.data());
    return sealed;
}

bool OpenPayload(const Key16& key, std::span<const uint8_t> sealed, size_t plainLength,
                 std::vector<uint8_t>* plain) {
    // Sealed lengths from plainLength+1 to plainLength+16 in whole blocks are accepted; the
    // padding is dropped by cutting the output to plainLength.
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
    // Leaves room for header and payload, up to a block of padding and the trailer; the final
    // resize trims the unused tail.
    std::vector<uint8_t> frame(plain.size() + 16 + kTrailerSize);
    ByteWriter w(frame);
    if (key) {
        w.WriteU8(plain[0]);
        // Only the flags byte changes. The header's length keeps the plain length, which
        // OpenRequest needs to strip the padding.
        w.WriteU8(plain[1] | kFlagProtected);
        w.WriteBytes(plain.subspan(2, kRequestHeaderSize - 2));
        w.WriteBytes(SealPayload(*key, plain.subspan(kRequestHeaderSize)));
        w.WriteU32Be(counter);
        // The MAC is taken over all bytes written so far, counter included.
        const uint32_t mac = ComputeFrameMac(*key, w.written(), iv);
        w.WriteU32Be(mac);
    } else {
        w.WriteBytes(plain);
        w.WriteU32Be(counter);
        w.WriteU32Be(0);
    }
    frame.resize(w.size());
    return frame;
}

std::vector<uint8_t> SealAnswer(uint8_t byte0, uint16_t linkStatus, std::span<const uint8_t> payload,
                                const Key16* key, uint32_t counter, const Key16& iv) {
    std::vector<uint8_t> frame(kAnswerHeaderSize + payload.size() + 16 + kTrailerSize);
    ByteWriter w(frame);
    w.WriteU8(byte0);
    // Flags hold only the protection bit.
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
    frame.resize(w.size());
    return frame;
}

uint16_t Crc16Modbus(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // Reflected CRC-16 with polynomial 0xA001 and initial value 0xFFFF, the Modbus variant.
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
    // The total counts marker, control, inner length, piece, CRC and check: piece + 8. A 10-byte
    // piece gives total 18, inner 12 and a 24-byte fragment.
    w.WriteU16Be(uint16_t(piece.size() + 8));
    w.WriteU8(kFragmentMarker);
    w.WriteU8(control);
    w.WriteU16Be(uint16_t(piece.size() + 2));
    w.WriteBytes(piece);
    w.WriteU16Be(Crc16Modbus(piece));
    // Offset 6 is the marker, so the check covers marker through CRC.
    const auto check = FragmentCheck(w.written().subspan(6));
    w.WriteBytes(check.data(), check.size());
    return w.Take();
}

bool ParseFragment(std::span<const uint8_t> fragmentFromLength, FragmentView* out) {
    ByteReader r(fragmentFromLength);
    uint16_t total = 0, inner = 0, crc = 0;
    uint8_t marker = 0, control = 0;
    std::span<const uint8_t> data, check;
    // The inner length counts piece and CRC, so it must equal the total minus 6.
    if (!r.ReadU16Be(&total) || total < 8 || !r.ReadU8(&marker) || marker != kFragmentMarker ||
        !r.ReadU8(&control) || !r.ReadU16Be(&inner) || inner + 6 != total ||
        !r.ReadBytes(inner - 2u, &data) || !r.ReadU16Be(&crc) || !r.ReadBytes(2, &check))
        return false;
    if (crc != Crc16Modbus(data)) return false;
    // From the marker, total - 2 bytes reach the end of the CRC and leave out the two check bytes.
    const auto expected = FragmentCheck(fragmentFromLength.subspan(2, total - 2u));
    if (check[0] != expected[0] || check[1] != expected[1]) return false;
    out->control = control;
    out->data = data;
    return true;
}

bool ParseFragment(const RequestHeader& header, std::span<const uint8_t> payload, FragmentView* out) {
    ByteWriter w;
    // A fragment sits in a request frame whose length field is the fragment's total, so the
    // length-prefixed form is rebuilt from header and payload.
    w.WriteU16Be(header.length);
    w.WriteBytes(payload);
    const std::vector<uint8_t> fromLength = w.Take();
    FragmentView view;
    if (!ParseFragment(fromLength, &view)) return false;
    // The view's data point into the copy: hand out the same bytes of the caller's payload.
    const size_t offset = size_t(view.data.data() - fromLength.data()) - 2;
    out->control = view.control;
    out->data = payload.subspan(offset, view.data.size());
    return true;
}

std::vector<uint8_t> ContinuationRequest(std::span<const uint8_t> plain, uint8_t cla) {
    RequestHeader header;
    std::span<const uint8_t> payload;
    CommandPayload command;
    // A plain request with at least CLA and INS is resent with only INS changed.
    if (DecodeRequest(plain, &header, &payload) && header.kind != kKindFragmented && payload.size() >= 2) {
        std::vector<uint8_t> next(payload.begin(), payload.end());
        next[1] = kInsGetResponse;  // CLA and INS lead both an APDU and a link command
        return EncodeRequest(header.byte0, header.flags, header.kind, next);
    }
    // After a fragmented or unreadable request, the bare command "CLA C0 00 00 00 00" is sent
    // instead; IsGetResponseFor accepts this form.
    command.cla = cla;
    command.ins = kInsGetResponse;
    return EncodeRequest(header.byte0, header.flags, kKindCommand, EncodeCommandPayload(command));
}

std::vector<uint8_t> EncodeReadTransfer(std::span<const uint8_t> answer, uint16_t lengthField) {
    ByteWriter w;
    // The length field is taken as given and may differ from the answer's size.
    w.WriteU16Be(lengthField);
    w.WriteBytes(answer);
    return w.Take();
}

bool DecodeReadTransfer(std::span<const uint8_t> transfer, std::vector<uint8_t>* answer) {
    ByteReader r(transfer);
    uint16_t length = 0;
    std::span<const uint8_t> frame;
    // Lengths above kMaxAnswerFrame fail; bytes after the frame are ignored.
    if (!r.ReadU16Be(&length) || length > kMaxAnswerFrame || !r.ReadBytes(length, &frame)) return false;
    answer->assign(frame.begin(), frame.end());
    return true;
}

namespace {
constexpr size_t kCdbLengthOffset = 7;  // E2: the frame length, big-endian
constexpr size_t kInquiryCdbSize = 6;
constexpr size_t kInquiryAllocationOffset = 4;
}  // namespace

std::array<uint8_t, 12> WriteFrameCdb(uint16_t frameLength) {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = uint8_t(CdbOp::WriteFrame);
    // Bytes 7 and 8 carry the frame length big-endian; all other bytes except the opcode stay
    // zero.
    cdb[kCdbLengthOffset] = uint8_t(frameLength >> 8);
    cdb[kCdbLengthOffset + 1] = uint8_t(frameLength);
    return cdb;
}

std::array<uint8_t, 12> ReadAnswerCdb() {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = uint8_t(CdbOp::ReadAnswer);
    return cdb;
}

std::array<uint8_t, 6> InquiryCdb(uint8_t allocationLength) {
    // The allocation length sits at byte 4, as in a SCSI INQUIRY CDB.
    return {uint8_t(CdbOp::Inquiry), 0, 0, 0, allocationLength, 0};
}

bool DecodeCdb(std::span<const uint8_t> cdb, DecodedCdb* out) {
    if (cdb.empty()) return false;
    switch (CdbOp(cdb[0])) {
        case CdbOp::Inquiry:
            if (cdb.size() < kInquiryCdbSize) return false;
            *out = {CdbOp::Inquiry, cdb[kInquiryAllocationOffset]};
            return true;
        case CdbOp::WriteFrame:
            if (cdb.size() < kCdbLengthOffset + 2) return false;
            *out = {CdbOp::WriteFrame, uint16_t(cdb[kCdbLengthOffset] << 8 | cdb[kCdbLengthOffset + 1])};
            return true;
        case CdbOp::ReadAnswer:
            *out = {CdbOp::ReadAnswer, 0};
            return true;
    }
    // Any other opcode is rejected.
    return false;
}

}  // namespace nqx::link
