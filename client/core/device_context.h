// The token the client has open (at most one): its handle from OpenVXDevice, the number of tokens
// found at the last detection, its information record and its hardware generation. One owner,
// changed only on the user-interface thread (the thread that first changes it); worker threads get
// the handle as a job parameter and never change it. The names the windows read are read-only
// views of the owner: g_hDevice, g_nDeviceCount, g_deviceInfo and g_bNewGenDevice.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "NQLComm.h"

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
};

enum class TokenOpenOutcome { NoToken, Failed, Opened };

struct TokenOpenResult {
    TokenOpenOutcome outcome = TokenOpenOutcome::NoToken;
    DWORD lastError = 0;  // the thread's last error right after a failed open, 0 when none was set
};

class DeviceContext {
public:
    static DeviceContext& Instance();

    void* const& Handle() const { return handle_; }
    bool HasToken() const { return handle_ != NQLCOMM_NO_DEVICE; }
    const uint32_t& Count() const { return count_; }
    const tagDEVICEINFO& Info() const { return info_; }
    const bool& NewGeneration() const { return newGeneration_; }
    // The serial number as far as the record's field holds it (16 characters, no terminator
    // needed in the record).
    std::wstring Serial() const;
    // The same in the system's ANSI code page, as NQLComm and Prefstore take it.
    std::string SerialAnsi() const;
    // The serial as the windows show it: in groups of four, at most 20 characters.
    std::wstring GroupedSerial() const;

    // The changes; each one on the user-interface thread only (another thread ends the process:
    // the state would be torn under the windows that read it).
    // The handle of a token just opened, or NQLCOMM_NO_DEVICE; an open handle is not closed.
    void SetHandle(void* handle);
    // Closes the open token once no job uses it (DeviceUse) and forgets its handle.
    void Close();
    // The one way the client opens a token: closes the open one, enumerates the attached tokens
    // and opens the one the request picks; the handle (or NQLCOMM_NO_DEVICE) becomes Handle().
    TokenOpenResult Open(const TokenOpen& request);
    void SetCount(uint32_t count);
    // Zeroes the information record (before every detection).
    void ClearInfo();
    // Fills the information record from the open token; NQLComm's answer (the client does not test
    // it: a token that cannot answer leaves what the record held).
    TOKEN_STATUS ReadInfo();
    void SetInfo(const tagDEVICEINFO& info);
    // The serial number read with dev_getDeviceID (16 characters), marked valid.
    void SetSerial(const wchar_t* serial);
    // The firmware version assumed until the record is read (bounded to the field).
    void SetFirmware(const wchar_t* firmware);
    void SetNewGeneration(bool newGeneration);

    // Whether the calling thread may change the state: the thread of the first change, or any
    // thread before the first change.
    bool OnOwnerThread() const;

    // The open token as a thread other than the owner's sees it (the browser link's, the side
    // panel's): a copy the owner publishes after each change of the handle or the serial number,
    // and before a close, so that no new reader takes a handle being closed.
    struct SharedToken {
        void* handle = NQLCOMM_NO_DEVICE;
        std::wstring serial;
    };
    SharedToken Shared() const;

private:
    void CheckOwner();
    void Publish();

    void* handle_ = NQLCOMM_NO_DEVICE;
    uint32_t count_ = 0;
    tagDEVICEINFO info_{};
    bool newGeneration_ = false;
    std::atomic<DWORD> owner_{0};
    mutable std::mutex sharedLock_;
    SharedToken shared_;
};

extern void* const& g_hDevice;
extern const uint32_t& g_nDeviceCount;
extern const tagDEVICEINFO& g_deviceInfo;
extern const bool& g_bNewGenDevice;
