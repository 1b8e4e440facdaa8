// The main window's device operations: activation, the power-on password (set, verify, change),
// the rename, the end of a token wait, the factory reset through the account and the site
// feedback; and the commands that run the token-management windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "afxwin.h"
#include "device_context.h"
#include "page_commands.h"
#include "threading/thread_handler.h"

#include "reg_call_back.h"

// What the device operations use of the window that holds them. Unless said otherwise, called on
// the window's thread.
class DeviceOperationsHost {
public:
    virtual CWnd& OperationsWindow() = 0;
    // The call-back the token-management windows report to.
    virtual RegCallBack& OperationsCallBack() = 0;
    // The window's thread, to which the workers hand their window work; null before it exists.
    virtual ThreadHandler* WindowThread() = 0;
    // Any thread: read on the window's thread, which owns the token state.
    virtual std::string SerialAnsi() = 0;
    virtual void* TokenHandle() = 0;
    // Any thread: the PIN string the token is opened with while it has no power-on password.
    virtual const std::string& FixedPin() const = 0;
    // The binding token the token is opened with (64 bytes), and that a new one was received.
    virtual unsigned char* BindToken() = 0;
    virtual void BindTokenReceived() = 0;
    virtual TokenOpenResult OpenWithFixedPin() = 0;
    virtual void TokenGone() = 0;
    virtual void ShowHomePage() = 0;
    virtual void ShowDeviceName(const wchar_t* name) = 0;
    // The first generation's state page and presence text.
    virtual void ShowDeviceState() = 0;
    // The token's state read again after activation, the clock reset and the unlock.
    virtual void TokenActivated() = 0;
    virtual void RefreshTokenState() = 0;
    virtual void TokenUnlocked() = 0;

protected:
    ~DeviceOperationsHost() = default;
};

class DeviceOperations : public CCmdTarget {
public:
    explicit DeviceOperations(DeviceOperationsHost& host) : host_(host) {}

    // Begin at the window's start; End at its shutdown ends a pending token wait and waits
    // (taking sent messages) for the workers to leave.
    void Begin();
    void End();

    void ExitExclusiveMode();
    TOKEN_STATUS SetDeviceName(std::string name);
    void ShowPinLengthHint(std::string password, bool* withinLimits);
    void SendOldPin(std::string password, TOKEN_STATUS* status);
    void SendNewPin(std::string password, TOKEN_STATUS* status);
    void SetPowerOnPin(std::wstring password, bool* flag, int* result);
    void VerifyPowerOnPin(std::wstring password, int* result);
    uint32_t ActivateDevice(int* result);
    void OnDeviceActivated();
    void SendUnlockCaptcha(std::wstring account, int* result);
    uint32_t GetUnlockErrorTimes(uint32_t* times);
    void GenUnlockPicCaptcha(std::wstring* picturePath);
    void ResetDeviceByAccount(std::wstring account, std::wstring password, std::wstring code,
                              std::wstring* picturePath, std::wstring pictureCaptcha, uint32_t* errorTimes,
                              bool codeRequired, int* result, unsigned char* resetData,
                              uint32_t resetDataCapacity);
    bool SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName);

    void OnActivateCommand();
    void OnUnlockCommand();
    void OnResetClockCommand();
    void OnRenameCommand();
    void OnChangePinCommand();

    DECLARE_MESSAGE_MAP()

private:
    // Runs the work on the window's thread and waits for it; dropped once the window is going.
    void OnWindowThread(std::function<void()> work);
    void ReopenWithPin(const std::string& pin, int* resultWhenNoToken);

    DeviceOperationsHost& host_;
    // The password operations in flight on worker threads, and whether the window is going.
    std::atomic<int> running_{0};
    std::atomic<bool> closing_{false};
};

// Formats the value with "%lu".
std::wstring ULongToWString(unsigned long value);
