// The token link: discovery over the SCSI seam, the secure channel, the frame exchange and the
// APDU exchange. One static library (skf_link) used by NQL_GM_7702 and NQLComm.
//
//   nqx::link::TokenLink& link = nqx::link::TokenLink::Process();
//   std::vector<std::string> paths = link.EnumerateTokens();
//   nqx::link::DeviceHandle dev = nullptr;
//   if (link.OpenSecureChannel(paths[0], &dev) == nqx::link::LinkResult::kOk) {
//       nqx::link::LinkCommand cmd{nqx::link::kMtypeGeneral, 0x03, 0x05, 0, 0, data};
//       nqx::link::LinkAnswer answer;
//       if (link.ExchangeCommand(dev, cmd, &answer) == nqx::link::LinkResult::kOk) use(answer);
//       link.CloseSecureChannel(dev);
//   }
//
// Every operation returns a LinkResult: whether the exchange itself worked. What the token said
// (link status, status word, data) is in the answer; the layers above map both to their own
// result codes (the SKF exports to GM/T 0016 codes, NQLComm to its 32-bit statuses).
//
// Thread safety: each frame and its answer hold the named exchange mutex of their device (shared by
// every process); only a MAC-protected command holds it longer, from the token's random number to
// the command it seeds, since the token keeps one challenge for all its callers. A call holds its
// device handle (a lock of the handle's own) for all its frames: the pieces of a long answer, which
// the token keeps per handle, and both APDUs of a MAC-protected command, so threads sharing a
// handle take turns call by call. While a token waits for its user (a PIN typed on it) the link
// asks it again every 100 ms holding nothing, so other devices, programs and threads, on the same
// handle too, go on. A handle closed while another thread's call waits so frees nothing that call
// still uses: the device goes when the call returns. Channel set-up also holds the channel mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "link/command_table.h"
#include "link/scsi_port.h"

namespace nqx::link {

// An open token device. Opaque to callers; valid from OpenDevice/OpenSecureChannel to
// CloseSecureChannel. Unknown or closed handles are refused, not dereferenced.
struct LinkDevice;
using DeviceHandle = LinkDevice*;

// The one result of every link operation.
enum class LinkResult : int {
    kOk = 0,
    kNoAnswer,         // I/O failure, no answer, an answer under 16 bytes or over 2146
    kBadMac,           // answer MAC mismatch, or a clear answer to a protected request
    kBadContinuation,  // malformed or endless continuation
    kBadAnswer,        // an answer whose APDU-style payload does not parse
    kNoMutex,          // the exchange mutex cannot be had
    kBadRequest,       // a malformed request (an APDU shorter than its header, a bad frame)
    kBadLength,        // a request too long for a frame, or data the exchange cannot carry
    kUnknownDevice,    // a handle that is not open
    kNoDevice,         // the path cannot be opened
    kChannelRefused,   // the token refused or botched the secure channel's set-up
};

// The answer of an APDU: the token's status word and the answer data.
struct ApduReply {
    uint16_t sw = 0;
    std::vector<uint8_t> data;
};

// A command of any MTYPE other than 5 (channel, device operations, general commands): its payload
// goes as CLA, INS, P1, P2, a 2-byte big-endian data length and the data. Payloads over one frame
// (up to 4088 bytes) travel as fragments.
struct LinkCommand {
    uint8_t mtype = kMtypeGeneral;
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    std::span<const uint8_t> data;
};

// The answer of ExchangeCommand. For MTYPE 3, 5 and 6 the token answers like an APDU:
// 60 L data SW; data and sw are taken apart here. linkStatus 0x9000 means the frame was processed.
struct LinkAnswer {
    uint16_t linkStatus = 0;
    uint16_t sw = 0;
    std::vector<uint8_t> data;     // the answer data (APDU-style answers) or the whole payload
    std::vector<uint8_t> payload;  // the answer payload as received (after reassembly)
    // NQLComm's 32-bit status: link status in the high half, SW in the low half.
    uint32_t TokenStatus() const { return uint32_t(linkStatus) << 16 | sw; }
};

class TokenLink {
public:
    // A link over the given port; null: the process's current port (CurrentScsiPort()) at the
    // time of each call.
    explicit TokenLink(std::shared_ptr<ScsiPort> port = nullptr);
    ~TokenLink();
    TokenLink(const TokenLink&) = delete;
    TokenLink& operator=(const TokenLink&) = delete;

    // The process-wide link, whose slot table, frame counter and fragment sequence every
    // device of the process shares.
    static TokenLink& Process();

    // --- Discovery -------------------------------------------------------------------------
    // Paths of the token interfaces (INQUIRY vendor "VXUSB", product with "W7702"), at most 16.
    std::vector<std::string> EnumerateTokens();
    // 1 token, 0 another device, 2 the inquiry failed.
    int InquireInterface(ScsiDevice& device);

    // --- Connection --------------------------------------------------------------------------
    // Opens a device without a channel: its frames go on slot 0 in the clear. Closed by
    // CloseSecureChannel (which then sends nothing). kNoDevice when it cannot be opened.
    LinkResult OpenDevice(const std::string& path, DeviceHandle* device);
    // Opens the path and sets up the secure channel; frames stay protected until it is closed.
    // *device is null unless kOk.
    LinkResult OpenSecureChannel(const std::string& path, DeviceHandle* device);
    // Sends the protected close (when the device holds a slot), frees the slot and closes the
    // device. kUnknownDevice for a handle that is not open.
    LinkResult CloseSecureChannel(DeviceHandle device);
    bool IsOpen(DeviceHandle device);

    // --- Frames ----------------------------------------------------------------------------
    // Exchanges one request frame (6-byte header and payload, without counter and MAC). The
    // answer is its 8-byte header and payload, without counter and MAC.
    LinkResult ExchangeFrame(DeviceHandle device, std::span<const uint8_t> frame,
                             std::vector<uint8_t>* answer);
    // Wraps an APDU (wire byte order) in an MTYPE 5 frame on the device's slot; the answer is the
    // answer frame from its offset 6 (payload length and payload).
    LinkResult TransmitFrame(DeviceHandle device, std::span<const uint8_t> apdu,
                             std::vector<uint8_t>* answer);
    // A command of MTYPE 1, 2, 3 or 6 (see LinkCommand), protected when the channel is up.
    LinkResult ExchangeCommand(DeviceHandle device, const LinkCommand& command, LinkAnswer* answer);

    // --- APDUs -----------------------------------------------------------------------------
    // One APDU in the library's form (Lc and Le little-endian). kOk when the token answered; its
    // status word (any value) and data are in *reply.
    LinkResult ExchangeApdu(DeviceHandle device, std::span<const uint8_t> apdu, ApduReply* reply);
    // The MAC-protected exchange (CLA 0x84 with bit 0x04: the data from its third byte on are
    // encrypted under the device authentication key, and a CBC-MAC seeded by 8 random bytes
    // of the token is appended). A refused random number ends it with that answer in *reply.
    LinkResult ExchangeMacApdu(DeviceHandle device, std::span<const uint8_t> apdu, ApduReply* reply);

    // --- Diagnostics -------------------------------------------------------------------------
    // The link log ("W7702ATL.LOG" in the Documents folder), off by default.
    static void SetLogEnabled(bool on);
    static bool LogEnabled();

    // For tests: the slot a device holds (-1: none) and the next frame counter value.
    int SlotOf(DeviceHandle device);
    uint32_t NextFrameCounter();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nqx::link
