// The link's frame layout and its protection, shared by the library and the virtual token:
// request frames (6-byte header), answer frames (8-byte header), SM4-ECB payload protection with
// 1..16 pad bytes, the 4-byte CBC-MAC, and the fragments of long frames. The only place that
// knows where a field of a frame sits; everything else goes through the typed headers below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nqx::link {

inline constexpr size_t kRequestHeaderSize = 6;
inline constexpr size_t kAnswerHeaderSize = 8;
inline constexpr size_t kTrailerSize = 8;         // counter and MAC
inline constexpr size_t kMaxRequestFrame = 2160;  // a request as sent, with padding and trailer
inline constexpr size_t kMinRequestSend = 32;     // shorter frames are zero-padded to this
inline constexpr size_t kReadBufferSize = 2148;   // the E1 transfer: 2-byte length, then the answer
inline constexpr size_t kMaxAnswerFrame = 2146;
inline constexpr size_t kMinAnswerFrame = 16;
inline constexpr uint16_t kKindApdu = 0x000C;
inline constexpr uint16_t kKindCommand = 0x0000;
inline constexpr uint16_t kKindFragmented = 0x00F0;
inline constexpr uint8_t kFlagProtected = 0x01;
inline constexpr size_t kFragmentDataMax = 1022;
inline constexpr size_t kMaxFragments = 4;
inline constexpr uint8_t kFragmentMarker = 0x5A;
inline constexpr uint16_t kLinkStatusOk = 0x9000;
inline constexpr uint32_t kScsiTimeoutSeconds = 300;

// Largest APDU that fits a frame: clear, and protected (room for a full pad block).
inline constexpr size_t kMaxClearApdu = kMaxRequestFrame - kRequestHeaderSize - kTrailerSize;  // 2146
inline constexpr size_t kMaxProtectedApdu = kMaxClearApdu - 16;                                // 2130

using Key16 = std::array<uint8_t, 16>;

constexpr uint8_t FrameByte0(uint8_t mtype, int slot) {
    return uint8_t(mtype << 3 | (slot & 7));
}
constexpr uint8_t MtypeOf(uint8_t byte0) {
    return byte0 >> 3;
}
constexpr int SlotOfByte(uint8_t byte0) {
    return byte0 & 7;
}
constexpr size_t PadLength(size_t payload) {
    return 16 - payload % 16;
}

// A request's 6-byte header: byte 0 (MTYPE and slot), flags, kind, payload length.
struct RequestHeader {
    uint8_t byte0 = 0;
    uint8_t flags = 0;
    uint16_t kind = kKindCommand;
    uint16_t length = 0;
    uint8_t mtype() const { return MtypeOf(byte0); }
    int slot() const { return SlotOfByte(byte0); }
    bool protectedFlag() const { return (flags & kFlagProtected) != 0; }
};
// An answer's 8-byte header: byte 0, flags, two zero bytes, link status, payload length.
struct AnswerHeader {
    uint8_t byte0 = 0;
    uint8_t flags = 0;
    uint16_t linkStatus = 0;
    uint16_t length = 0;
    int slot() const { return SlotOfByte(byte0); }
    bool protectedFlag() const { return (flags & kFlagProtected) != 0; }
};

// A request before sealing: the header (its length field set from the payload) and the payload.
std::vector<uint8_t> EncodeRequest(uint8_t byte0, uint8_t flags, uint16_t kind,
                                   std::span<const uint8_t> payload);
// The header alone of a request as written; false when shorter than a header.
bool DecodeRequestHeader(std::span<const uint8_t> raw, RequestHeader* header);
// Takes apart a request before sealing; false unless it is exactly header and payload.
bool DecodeRequest(std::span<const uint8_t> plain, RequestHeader* header, std::span<const uint8_t>* payload);
// An answer without counter and MAC (the form the link hands on), and its decoding (exact).
std::vector<uint8_t> EncodeAnswer(const AnswerHeader& header, std::span<const uint8_t> payload);
bool DecodeAnswer(std::span<const uint8_t> answer, AnswerHeader* header, std::span<const uint8_t>* payload);
// The link status of an answer in that form; 0 when it has no header.
uint16_t LinkStatusOf(std::span<const uint8_t> answer);

enum class FrameCheck { kOk, kMalformed, kBadMac, kNoChannel };
// An answer frame as read (header, payload, counter, MAC): with `key`, it must be protected, its
// MAC right and its payload open; without, its payload must fit. The payload is returned in the clear.
FrameCheck OpenAnswer(std::span<const uint8_t> raw, const Key16* key, const Key16& iv, AnswerHeader* header,
                      std::vector<uint8_t>* payload);
// A request frame as written (possibly zero-padded): a protected one needs the slot's key
// (kNoChannel without), a right MAC and an open payload; a clear one its payload and counter.
FrameCheck OpenRequest(std::span<const uint8_t> raw, const Key16* slotKey, const Key16& iv,
                       RequestHeader* header, std::vector<uint8_t>* payload, uint32_t* counter);

// Whether a frame with these fields is protected (the rule both sides apply to requests and to
// answers, the latter with the request's fields).
bool IsProtectedFrame(bool flagSet, uint8_t mtype, uint8_t cla, uint8_t ins, bool slotSecure);

// First 4 bytes of the last SM4-CBC block over the bytes zero-padded to whole blocks, big-endian.
uint32_t ComputeFrameMac(const Key16& key, std::span<const uint8_t> bytes, const Key16& iv);

// Pads (1..16 bytes of the pad length) and encrypts with SM4-ECB.
std::vector<uint8_t> SealPayload(const Key16& key, std::span<const uint8_t> payload);
// Decrypts a sealed payload of which the first plainLength bytes are the payload. False when the
// sizes do not add up (not whole blocks, or padding outside 1..16).
bool OpenPayload(const Key16& key, std::span<const uint8_t> sealed, size_t plainLength,
                 std::vector<uint8_t>* plain);

// A request frame ready to send: header and payload (protected when `key` is given), counter, MAC.
// `plain` is the 6-byte header followed by the payload.
std::vector<uint8_t> SealRequest(std::span<const uint8_t> plain, const Key16* key, uint32_t counter,
                                 const Key16& iv);

// An answer frame: byte 0, flags, two zero bytes, link status, payload length, payload (protected
// when `key` is given), counter, MAC.
std::vector<uint8_t> SealAnswer(uint8_t byte0, uint16_t linkStatus, std::span<const uint8_t> payload,
                                const Key16* key, uint32_t counter, const Key16& iv);

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR).
uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

// One piece of a fragmented frame (without counter and MAC): the frame's first four bytes, n + 8,
// 0x5A, control, n + 2, data, CRC, two bytes of SHA-1.
std::vector<uint8_t> BuildFragment(std::span<const uint8_t, 4> frameHead, uint8_t control,
                                   std::span<const uint8_t> piece);
constexpr uint8_t FragmentControl(int index, int count, int sequence) {
    return uint8_t((sequence & 0x0F) << 4 | ((count - 1) & 3) << 2 | (index & 3));
}
// Checks and takes apart a fragment's payload (bytes from offset 4). False when malformed.
struct FragmentView {
    uint8_t control = 0;
    std::span<const uint8_t> data;
    int index() const { return control & 3; }
    int count() const { return ((control >> 2) & 3) + 1; }
    int sequence() const { return control >> 4; }
};
bool ParseFragment(std::span<const uint8_t> fragmentFromLength, FragmentView* out);
// The same for a fragment received as a request frame (header and opened payload).
bool ParseFragment(const RequestHeader& header, std::span<const uint8_t> payload, FragmentView* out);

// The request for the next piece of a long answer to `plain` (a request before sealing): the same
// request with INS GET RESPONSE, or, after a fragment, a command frame of its own with `cla`.
std::vector<uint8_t> ContinuationRequest(std::span<const uint8_t> plain, uint8_t cla);

// The E1 transfer: a 2-byte length, then the answer frame (at most kMaxAnswerFrame bytes).
std::vector<uint8_t> EncodeReadTransfer(std::span<const uint8_t> answer, uint16_t lengthField);
bool DecodeReadTransfer(std::span<const uint8_t> transfer, std::vector<uint8_t>* answer);

// SCSI command blocks: the library builds them, the virtual token reads them back.
enum class CdbOp : uint8_t { Inquiry = 0x12, ReadAnswer = 0xE1, WriteFrame = 0xE2 };
std::array<uint8_t, 12> WriteFrameCdb(uint16_t frameLength);  // E2, length in bytes 7-8
std::array<uint8_t, 12> ReadAnswerCdb();                      // E1
std::array<uint8_t, 6> InquiryCdb(uint8_t allocationLength);  // 12 00 00 00 n 00

struct DecodedCdb {
    CdbOp op;
    uint16_t length;  // the frame length of E2, the allocation length of an inquiry, 0 for E1
};
// False for an unknown operation or a block too short for its fields.
bool DecodeCdb(std::span<const uint8_t> cdb, DecodedCdb* out);

}  // namespace nqx::link
