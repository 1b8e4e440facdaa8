// The virtual token: the token's side of the link, in portable C++. It answers SCSI INQUIRY and
// the two vendor commands (E2 write a frame, E1 read the answer), keeps eight channel slots,
// protects answers to protected requests, splits long answers into continuation pieces,
// reassembles fragmented requests, and dispatches commands:
//   MTYPE 2 (secure channel) and MTYPE 5 (GM/T 0016 APDUs) by the token core;
//   any (MTYPE, CLA) family registered with RegisterFamily (NQLComm's device operations and
//   general commands: the password book in emulator/token/book registers MTYPE 3 and 6).
//
// Controls for tests and people: plug/unplug, press the key, cancel on the token, fault
// injection, the record of frames received, and a seeded mode for reproducible bytes.
// All members may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "key_press.h"
#include "state_store.h"

namespace nqx::vtoken {

// A command of a registered family, as the token received it (after unprotecting and
// reassembling fragments).
struct FamilyRequest {
    uint8_t mtype = 0;
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    int slot = 0;
    bool secured = false;  // the request came protected by the slot's channel
    std::span<const uint8_t> data;
    uint16_t le = 0;  // in-application commands: the answer length the host expects
    // The command waited for its user (FamilyAnswer::AwaitUser) until the token's prompt time-out:
    // the handler now answers as the token does when nobody acted.
    bool userTimedOut = false;
    // The prompt this run answers (its caller asks again): what the user typed at it is for this
    // run only. 0: a fresh command.
    uint64_t prompt = 0;
};

// The answer of a family handler. The token sends it as 60 L data SW (split into continuation
// pieces when long) with the link status. 0x90006100 while waiting for the key: linkStatus
// 0x9000, sw 0x6100.
struct FamilyAnswer {
    uint16_t linkStatus = 0x9000;
    uint16_t sw = 0x9000;
    std::vector<uint8_t> data;
    // The command waits for the token's user (a PIN typed on it): the token shows a prompt, keeps
    // the request and answers kSwAwaitingUser at once. Each time the caller asks again (GET
    // RESPONSE on its slot) the handler runs again, with userTimedOut set once the prompt time-out
    // has passed. The prompt belongs to the opener that asked: it ends when that opener closes, or
    // when the token is pulled; other requests of the same opener (another thread on its handle)
    // leave it standing, since its poll is told from them by its bytes. Meanwhile every other
    // caller is served; another prompt is refused with kSwPromptBusy until the prompt's caller has
    // its answer, also past the time-out for VirtualTokenOptions::promptCollectTime: a caller
    // still silent then has hung or is gone while its connection stays, and the token lets the
    // prompt go with what was typed at it (its late poll runs the handler once more, with
    // userTimedOut, for a prompt no longer the token's).
    bool awaitUser = false;

    static FamilyAnswer AwaitUser() { return {0x9000, 0x9000, {}, true}; }
    static FamilyAnswer FromStatus(uint32_t tokenStatus, std::vector<uint8_t> data = {}) {
        return {uint16_t(tokenStatus >> 16), uint16_t(tokenStatus), std::move(data)};
    }
};

class VirtualToken;

// What a family handler may use of the token.
struct TokenContext {
    VirtualToken& token;
    StateStore& state;  // persistent records (use a prefix of your own)
    KeyPressWait& keyPress;
    std::function<void(uint8_t*, size_t)> random;  // the token's random source (seeded in seeded mode)
};

// Handlers run on the thread that delivered the frame, under the token's lock: they answer at once
// and never block (a key-press wait is started with keyPress.Begin and polled by later commands; a
// prompt for the user answers FamilyAnswer::AwaitUser and is run again when its caller asks again).
using FamilyHandler = std::function<FamilyAnswer(const FamilyRequest&, TokenContext&)>;

// Fault injection: each fault is armed once and fires on the next frame that reaches the token
// (after `skipFrames` frames have passed).
enum class FaultKind {
    kNoAnswer,               // the read of the answer fails
    kShortAnswer,            // the answer is cut to `value` bytes (default 15)
    kBadMac,                 // the answer MAC is flipped
    kMalformedContinuation,  // a 61 00 answer whose length does not add up
    kLinkStatus,             // the link status becomes `value`
    kStatusWord,             // the answer's SW becomes `value` (data kept)
    kOversizedLength,        // the answer's length field says `value` (default 0xFFFF)
    kUnplugAfterRequest,     // the token is pulled after the request was carried out, before its answer
    kUnplugBeforeRequest,    // the token is pulled as the request arrives: it never carries it out
    kEndlessContinuation,    // every answer, also to GET_RESPONSE, announces more data
    kClearAnswer,            // a protected request is answered in the clear
    kPublicKeySize,          // the public-key answer names a key of `value` bits (default 2048)
};

struct Fault {
    FaultKind kind;
    uint32_t value = 0;
    int skipFrames = 0;
};

struct VirtualTokenOptions {
    std::string statePath;     // the state file; empty: in memory
    uint64_t seed = 0;         // nonzero: seeded mode (device key, device data, random bytes)
    std::string serialNumber;  // empty: derived from the device key
    std::string label = "Norqal";
    std::chrono::milliseconds keyTimeout{60000};
    // How long a prompt on the token (a PIN to type) waits for its user.
    std::chrono::milliseconds promptTimeout{60000};
    // How long past that a prompt stays its caller's for it to ask for the answer (the link asks
    // every 100 ms); then the token lets it go, so that a caller that never asks again does not
    // keep every other program's prompt refused.
    std::chrono::milliseconds promptCollectTime{5000};
};

class VirtualToken {
public:
    explicit VirtualToken(VirtualTokenOptions options = {});
    ~VirtualToken();
    VirtualToken(const VirtualToken&) = delete;
    VirtualToken& operator=(const VirtualToken&) = delete;

    // --- Extension point -----------------------------------------------------------------
    // Registers the handler of the commands of one (MTYPE, CLA) family; replaces an earlier one.
    // MTYPE 2 belongs to the core; of MTYPE 5 only (5, 0x80) may be registered, and it receives the
    // in-application commands the core does not answer itself (under their own CLA).
    bool RegisterFamily(uint8_t mtype, uint8_t cla, FamilyHandler handler);
    // Registers what a module forgets when the token loses power (unplugged, or restarting): a
    // replug is a power cycle.
    void OnPowerOff(std::function<void()> handler);
    // Registers what a module forgets of a prompt the token lets go unanswered (its caller's handle
    // closed, or its caller silent past the prompt's time): what was typed at it. Runs under the
    // token's lock.
    void OnPromptDropped(std::function<void(uint64_t prompt)> handler);
    StateStore& state();
    KeyPressWait& keyPress();
    const VirtualTokenOptions& options() const;
    void Random(uint8_t* out, size_t n);
    // The first 8 bytes of the last random number given out, once: a proof of possession of the
    // device authentication key is bound to it.
    std::optional<std::array<uint8_t, 8>> TakeLastRandom();

    // --- SCSI level (what the backends call) -------------------------------------------------
    // 36+ bytes of standard INQUIRY data: vendor "VXUSB", product "W7702 Norqal".
    std::vector<uint8_t> InquiryData() const;
    // Who wrote a frame: each open device handle of a backend is one opener, with its own answer
    // to read and its own prompt. 0 serves callers that drive the token directly.
    using Opener = uint64_t;
    Opener NewOpener();
    // The opener's handle is closed (its program ended or let go): its answer, the rest of a long
    // answer, its prompt and the channel slots it requested or opened go.
    void CloseOpener(Opener opener);
    // E2: takes a request frame (as written, possibly zero-padded to 32 bytes).
    bool WriteFrame(std::span<const uint8_t> bytes, Opener opener = 0);
    // E1: the opener's pending answer as the read delivers it (2-byte length, then the answer).
    bool ReadAnswer(std::vector<uint8_t>* out, Opener opener = 0);
    // A generic CDB entry for backends: INQUIRY (12), E2, E1. False: the command fails.
    bool HandleCdb(std::span<const uint8_t> cdb, bool dataIn, std::span<uint8_t> data, uint32_t* transferred,
                   Opener opener = 0);

    // --- Controls ------------------------------------------------------------------------
    void Plug();
    void Unplug();
    bool plugged() const;
    // Increments every time the token is plugged in: open devices of an older generation fail.
    uint32_t generation() const;
    // Deferred restart, for handlers (which run under the token's lock and must answer first):
    // once the pending answer has been read the token leaves, and it comes back after offTime.
    void RestartAfterAnswer(std::chrono::milliseconds offTime);
    void PressKey();
    void CancelOnToken();
    // The prompt the token shows now (a number of its own, never 0), or 0: none, or its time is up.
    uint64_t promptShowing() const;
    bool promptWaiting() const { return promptShowing() != 0; }
    // The prompt whose request still waits for its answer: the one showing, or one whose time is
    // up while its caller has not yet asked again (what was typed at it still answers it). 0: none.
    uint64_t promptPending() const;
    // A prompt whose time is up and whose caller has not asked again holds the token (another
    // prompt is refused) until it asks, or until promptCollectTime has passed.
    bool promptStale() const;
    void InjectFault(Fault fault);
    void ClearFaults();
    // The slot the next channel request is given (tests); otherwise the lowest free one.
    void ForceNextSlot(int slot);
    // A backend's device handle holds a copy of this mark for as long as it is open, so that tests
    // see whether a host closed what it opened.
    std::shared_ptr<const void> OpenMark() const;
    long openDevices() const;

    // The record of frames received (E2 data exactly as written, PINs included): off unless a
    // test turns it on, and then only the newest `maxFrames` (at most kMaxRecordedFrames) are kept.
    // Turning it on or off empties it.
    static constexpr size_t kMaxRecordedFrames = 1024;
    void RecordReceivedFrames(size_t maxFrames);
    // The recorded frames, oldest first; empty while the record is off.
    std::vector<std::vector<uint8_t>> ReceivedFrames() const;
    void ClearReceivedFrames();
    // The session key of a slot with an open channel (tests computing expected bytes).
    bool SessionKeyOfSlot(int slot, uint8_t key[16]) const;
    // The device authentication key the token holds now (starts as the shared setting).
    std::vector<uint8_t> DeviceAuthKey() const;

    // The token's insides; defined and used only by the emulator's own sources.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nqx::vtoken
