/*
 * Builds and parses the payload forms carried inside link frames: link commands with a 2-byte data
 * length, APDUs with an 8-byte header, "tag L data SW" answers and bare status words. Each decoder
 * fills a local value and copies it out only after every field and the end-of-input check pass, so
 * a failed decode leaves the output untouched. Decoded data are spans into the input, not copies.
 * AnnouncesMorePieces and AwaitsUser build on these to tell whether the link must ask the token
 * again.
 */
#include "link/command_codec.h"

#include "base/byte_reader.h"
#include "link/command_table.h"

namespace nqx::link {

void WriteCommandPayload(ByteWriter& w, const CommandPayload& command) {
    w.WriteU8(command.cla);
    w.WriteU8(command.ins);
    w.WriteU8(command.p1);
    w.WriteU8(command.p2);
    // The length field is the data size cut to 16 bits.
    w.WriteU16Be(uint16_t(command.data.size()));
    w.WriteBytes(command.data);
}

std::vector<uint8_t> EncodeCommandPayload(const CommandPayload& command) {
    ByteWriter w;
    WriteCommandPayload(w, command);
    return w.Take();
}

bool DecodeCommandPayload(std::span<const uint8_t> payload, CommandPayload* command) {
    ByteReader r(payload);
    ByteReader data;
    CommandPayload c;
    if (!r.ReadU8(&c.cla) || !r.ReadU8(&c.ins) || !r.ReadU8(&c.p1) || !r.ReadU8(&c.p2) ||
        !r.ReadU16BePrefixed(&data) || !r.empty())
        return false;
    c.data = data.rest();
    *command = c;
    return true;
}

bool DecodeWireApdu(std::span<const uint8_t> bytes, WireApdu* apdu) {
    ByteReader r(bytes);
    WireApdu a;
    uint16_t lc = 0;
    if (!r.ReadU8(&a.cla) || !r.ReadU8(&a.ins) || !r.ReadU8(&a.p1) || !r.ReadU8(&a.p2) || !r.ReadU16Be(&lc) ||
        !r.ReadU16Be(&a.le) || !r.ReadBytes(lc, &a.data) || !r.empty())
        return false;
    *apdu = a;
    return true;
}

bool SwapApduLengths(std::span<const uint8_t> apdu, std::vector<uint8_t>* out) {
    ByteReader r(apdu);
    std::span<const uint8_t> head;
    uint16_t lc = 0, le = 0;
    // Reads the 2-byte fields little-endian and writes them big-endian, which swaps their bytes; a
    // swap undoes itself, so this works in both directions (05 00 becomes 00 05 and back).
    if (!r.ReadBytes(4, &head) || !r.ReadU16Le(&lc) || !r.ReadU16Le(&le)) return false;
    ByteWriter w;
    w.WriteBytes(head);
    w.WriteU16Be(lc);
    w.WriteU16Be(le);
    w.WriteBytes(r.rest());
    *out = w.Take();
    return true;
}

uint16_t LibraryApduLc(std::span<const uint8_t> apdu) {
    ByteReader r(apdu);
    uint16_t lc = 0;
    // The size test keeps a short APDU at 0, even where Skip and the read could still succeed on a
    // 6-byte input.
    return apdu.size() >= kApduHeaderSize && r.Skip(4) && r.ReadU16Le(&lc) ? lc : 0;
}

std::vector<uint8_t> EncodeApduAnswer(uint8_t tag, std::span<const uint8_t> data, uint16_t sw) {
    ByteWriter w;
    w.WriteU8(tag);
    // Lengths below 0x80 take one byte (0x7F gives 7F); longer ones take two bytes with the top
    // bit set (300 = 0x12C gives 81 2C).
    if (data.size() < 0x80) {
        w.WriteU8(uint8_t(data.size()));
    } else {
        w.WriteU8(uint8_t(0x80 | data.size() >> 8));
        w.WriteU8(uint8_t(data.size()));
    }
    w.WriteBytes(data);
    w.WriteU16Be(sw);
    return w.Take();
}

bool DecodeApduAnswer(std::span<const uint8_t> payload, uint8_t tag, ApduAnswer* answer) {
    ByteReader r(payload);
    ApduAnswer a;
    uint8_t first = 0;
    if (!r.ReadU8(&a.tag) || a.tag != tag || !r.ReadU8(&first)) return false;
    size_t length = first;
    if (first & 0x80) {
        uint8_t second = 0;
        if (!r.ReadU8(&second)) return false;
        // Undoes the two-byte form: 81 2C gives (0x01 << 8) | 0x2C = 300.
        length = size_t(first & 0x7F) << 8 | second;
    }
    if (!r.ReadBytes(length, &a.data) || !r.ReadU16Be(&a.sw) || !r.empty()) return false;
    *answer = a;
    return true;
}

bool DecodeBareStatus(std::span<const uint8_t> payload, uint16_t* sw) {
    ByteReader r(payload);
    return payload.size() == 2 && r.ReadU16Be(sw);
}

bool AnnouncesMorePieces(uint8_t mtype, std::span<const uint8_t> payload) {
    ByteReader r(payload);
    uint8_t tag = 0;
    uint16_t sw = 0;
    // The tag comes from the first byte and the SW from the last two, so in a 2-byte payload the
    // tag is the SW's high byte.
    if (payload.size() < 2 || !r.ReadU8(&tag) || !ByteReader(payload.last(2)).ReadU16Be(&sw)) return false;
    return sw == kSwMoreData && (mtype == kMtypeApplication || tag == kPieceTag);
}

bool AwaitsUser(uint8_t mtype, std::span<const uint8_t> payload) {
    uint16_t sw = 0;
    // The SW equals kSwMoreData, so only a bare two-byte payload marks a wait for the user.
    return mtype == kMtypeApplication && DecodeBareStatus(payload, &sw) && sw == kSwAwaitingUser;
}

}  // namespace nqx::link
