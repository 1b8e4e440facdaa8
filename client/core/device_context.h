// The token the client has open (at most one), and everything the client knows of it: its handle
// from OpenVXDevice, the number of tokens found at the last detection, its information record and
// hardware generation, the binding token and PIN string it is opened with, and the flags its status
// words gave. The one home of that state: nothing else keeps a copy, and only its own methods
// change it. Windows and handlers are given it by reference.
//
// It also owns the token's sequence (CDownloadCommandThread): every token operation that may wait
// (for the key press, for the cloud) runs there, one at a time and in order, never on the window's
// thread. The state changes on the window's thread (the detection) and on that sequence (the
// password operations' reopen, the reopen after a factory reset). One lock spans every open whole:
// the close of the token open before, the enumeration, the open and the record read from the new
// handle, so two opens at once end with one handle open and its own record. Readers get copies.
//
// The old global names of the token state (g_hDevice, g_nDeviceCount, g_deviceInfo,
// g_bNewGenDevice) are read-only views of the one instance, kept for the composition root only.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>

#include "NQLComm.h"
#include "bind_token.h"
#include "job_threads.h"
#include "token_use.h"

// Which attached token an open takes.
enum class TokenPick {
    // The detection's rule: exactly one token attached, and the number found becomes Count().
    OnlyToken,
    // A reopen of the token in use: the first of one or more; Count() keeps its value.
    FirstToken,
};

// What a token is opened with. Pointers are the caller's and are used only during the call.
struct TokenOpen {
    TokenPick pick = TokenPick::OnlyToken;
    const unsigned char* bindToken = nullptr;  // 64 bytes, or null (what NQLComm does with it: OpenVXDevice)
    const char* pin = nullptr;                 // the PIN string (ANSI), or null
    unsigned char* out = nullptr;              // the open-result buffer and its length, or null
    uint32_t* outLength = nullptr;
    // Zeroes the record, then reads the serial number and the information record from the token
    // just opened, before any other open may replace it.
    bool readRecord = false;
};

enum class TokenOpenOutcome { NoToken, Failed, Opened };

struct TokenOpenResult {
    TokenOpenOutcome outcome = TokenOpenOutcome::NoToken;
    DWORD lastError = 0;  // the thread's last error right after a failed open, 0 when none was set
};

// What the second generation's status words said at the last detection, and what the operations
// learnt since (a password set, a binding received).
struct TokenFlags {
    bool present = false;
    bool activated = false;
    bool hasUserKey = false;
    bool pinSet = false;
    bool locked = false;
    bool clockSet = true;
};

class DeviceContext {
public:
    // The process's token; for the composition root (the program, the main window) and the tests.
    static DeviceContext& Instance();

    DeviceContext();
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // ---- Reading (any thread; copies) ----
    void* Handle() const;
    bool HasToken() const { return Handle() != NQLCOMM_NO_DEVICE; }
    uint32_t Count() const;
    tagDEVICEINFO Info() const;
    bool NewGeneration() const;
    TokenFlags Flags() const;
    // The serial number as far as the record's field holds it (16 characters, no terminator
    // needed in the record).
    std::wstring Serial() const;
    // The same in the system's ANSI code page, as NQLComm and Prefstore take it.
    std::string SerialAnsi() const;
    // The serial as the windows show it: in groups of four, at most 20 characters.
    std::wstring GroupedSerial() const;
    bool HasBindToken() const;
    // The binding token the next open is given (a copy; usable or not).
    BindToken CurrentBindToken() const;
    // The PIN string the token is opened with while it has no power-on password: the
    // installation's setting ("417294" unless it says otherwise), read when first needed.
    const std::string& FixedPin() const;

    // The token's sequence, started when first asked for (on the owner's thread).
    CDownloadCommandThread& Runner();
    // Ends the sequence at the window's shutdown: a pending key wait is ended first, the running
    // operation finishes, the rest is dropped. A later Runner() starts it again. False when the
    // running operation did not end within `milliseconds` (it is left to the process's end).
    bool StopRunner(DWORD milliseconds = 5000);
    // The first half of StopRunner, for a shutdown that stops several sequences under one bound:
    // asks the sequence to end (ending the token's key wait, when it waits for one) without
    // waiting; StopRunner then waits.
    void RequestRunnerStop();
    // The guard that keeps the handle open while an operation uses it.
    TokenUse& Use() { return use_; }

    // ---- Changes (the owner's thread or the token's sequence; another thread ends the process: the
    // state would be torn under the windows that read it) ----
    // The handle of a token just opened, or NQLCOMM_NO_DEVICE; an open handle is not closed.
    void SetHandle(void* handle);
    // Closes the open token once no operation uses it (Use()) and forgets its handle.
    void Close();
    // The one way the client opens a token: closes the open one, enumerates the attached tokens
    // and opens the one the request picks; the handle (or NQLCOMM_NO_DEVICE) becomes Handle().
    // An open on another thread meanwhile waits for this one to end (the record included).
    TokenOpenResult Open(const TokenOpen& request);
    // The first token opened with the binding token and the fixed PIN string (the password
    // operations' first step); the open result is kept by the context.
    TokenOpenResult OpenWithFixedPin();
    // The only token opened with the binding token and the PIN the token just accepted, its record
    // zeroed and its serial number and information read again (the power-on password's last step).
    TokenOpenOutcome ReopenWithPin(const std::string& pin);
    // The first token opened with the binding token (after a factory reset).
    bool ReopenWithBindToken();
    void SetCount(uint32_t count);
    // Zeroes the information record (before every detection).
    void ClearInfo();
    // Fills the information record from the open token; NQLComm's answer (the client does not test
    // it: a token that cannot answer leaves what the record held).
    TOKEN_STATUS ReadInfo();
    // The serial number read from the open token with dev_getDeviceID, when it answers.
    void ReadSerial();
    void SetInfo(const tagDEVICEINFO& info);
    // The serial number read with dev_getDeviceID (16 characters), marked valid.
    void SetSerial(const wchar_t* serial);
    // The firmware version assumed until the record is read (bounded to the field).
    void SetFirmware(const wchar_t* firmware);
    void SetNewGeneration(bool newGeneration);
    void SetFlags(const TokenFlags& flags);
    void SetPresent(bool present);
    void SetPinSet(bool pinSet);
    void SetHasUserKey(bool hasUserKey);
    // The binding token: received from the service, loaded from Prefstore for the open token's
    // serial number (false when none is usable), or no longer usable.
    void StoreBindToken(const unsigned char (&token)[BindToken::kLength]);
    bool LoadBindToken();
    void DropBindToken();

    // Whether the calling thread may change the state: the thread of the first change (or any
    // thread before it), and the token's sequence.
    bool OnOwnerThread() const;

    // The open token as a thread other than the owner's sees it (the browser link's, the side
    // panel's).
    struct SharedToken {
        void* handle = NQLCOMM_NO_DEVICE;
        std::wstring serial;
    };
    SharedToken Shared() const;

private:
    friend struct DeviceContextViews;
    void CheckOwner();
    std::wstring SerialLocked() const;
    // The halves of Close, Open, ReadInfo and ReadSerial run with opening_ held.
    void CloseOpening();
    TokenOpenResult OpenLocked(const TokenOpen& request);
    TOKEN_STATUS ReadInfoOpening();
    void ReadSerialOpening();

    // Held through each open, close and read of the record, so that none of them acts on a handle
    // another thread is replacing. Taken before lock_, never while holding it.
    std::mutex opening_;
    mutable std::mutex lock_;  // guards the state below
    void* handle_ = NQLCOMM_NO_DEVICE;
    uint32_t count_ = 0;
    tagDEVICEINFO info_{};
    bool newGeneration_ = false;
    TokenFlags flags_;
    BindToken bindToken_;
    unsigned char openResult_[128] = {};

    mutable std::once_flag fixedPinRead_;
    mutable std::string fixedPin_;
    std::atomic<DWORD> owner_{0};
    TokenUse use_;
    std::mutex runnerLock_;  // Runner() and StopRunner() may come from more than one thread
    std::unique_ptr<CDownloadCommandThread> runner_;
};

extern void* const& g_hDevice;
extern const uint32_t& g_nDeviceCount;
extern const tagDEVICEINFO& g_deviceInfo;
extern const bool& g_bNewGenDevice;
