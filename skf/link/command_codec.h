// What travels inside a frame's payload: link-command payloads (CLA, INS, P1, P2, a 2-byte
// big-endian data length, data), APDUs (8-byte header with big-endian Lc and Le on the wire,
// little-endian in the library's form) and the APDU-style answers "60 L data SW" and their
// continuation pieces "61 L data SW" (L one byte, or two with the top bit set). The library and
// the virtual token both build and take these apart here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_writer.h"

namespace nqx::link {

inline constexpr size_t kCommandHeaderSize = 6;
inline constexpr size_t kApduHeaderSize = 8;
inline constexpr uint8_t kAnswerTag = 0x60;
inline constexpr uint8_t kPieceTag = 0x61;
inline constexpr uint16_t kSwMoreData = 0x6100;  // a piece's SW while more pieces follow
// An in-application command whose answer waits for the token's user (a PIN typed on it) is answered
// at once with this SW alone, without data: nothing yet, ask again with GET RESPONSE (INS 0xC0, the
// command's CLA, same slot). The token keeps asking meanwhile and serves every other caller.
inline constexpr uint16_t kSwAwaitingUser = kSwMoreData;
// The token already shows another caller's prompt: a second one is refused at once.
inline constexpr uint16_t kSwPromptBusy = 0x6400;
inline constexpr uint16_t kSwOk = 0x9000;

struct CommandPayload {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    std::span<const uint8_t> data;
};
void WriteCommandPayload(ByteWriter& w, const CommandPayload& command);
std::vector<uint8_t> EncodeCommandPayload(const CommandPayload& command);
// False unless the payload is exactly header and announced data.
bool DecodeCommandPayload(std::span<const uint8_t> payload, CommandPayload* command);

// An APDU in the wire's form.
struct WireApdu {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    uint16_t le = 0;
    std::span<const uint8_t> data;
};
// False unless the bytes are exactly header and Lc data bytes.
bool DecodeWireApdu(std::span<const uint8_t> bytes, WireApdu* apdu);
// The 8-byte header with Lc and Le swapped between the library's byte order and the wire's (the
// same operation both ways); the data follow unchanged. False when shorter than a header.
bool SwapApduLengths(std::span<const uint8_t> apdu, std::vector<uint8_t>* out);
// Lc of a library-form APDU header (little-endian); 0 when shorter than a header.
uint16_t LibraryApduLc(std::span<const uint8_t> apdu);

// "tag L data SW".
std::vector<uint8_t> EncodeApduAnswer(uint8_t tag, std::span<const uint8_t> data, uint16_t sw);
struct ApduAnswer {
    uint8_t tag = 0;
    std::span<const uint8_t> data;
    uint16_t sw = 0;
};
// False unless the payload is exactly "tag L data SW" with the given tag.
bool DecodeApduAnswer(std::span<const uint8_t> payload, uint8_t tag, ApduAnswer* answer);
// A bare status word (the whole payload is two bytes).
bool DecodeBareStatus(std::span<const uint8_t> payload, uint16_t* sw);
// Whether an answer of this MTYPE announces more pieces (ends in 61 00; outside MTYPE 5 only a
// piece-tagged answer does).
bool AnnouncesMorePieces(uint8_t mtype, std::span<const uint8_t> payload);
// Whether an in-application answer says the token still waits for its user (kSwAwaitingUser alone).
bool AwaitsUser(uint8_t mtype, std::span<const uint8_t> payload);

}  // namespace nqx::link
