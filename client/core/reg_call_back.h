// RegCallBack: the one interface through which the client's account and device windows reach the
// main window. The windows never call the cloud or open the token themselves; they hold this
// pointer (not owned) and call its operations. The slot order is the contract with the windows.
//
// Each slot says the one thread it is called on:
//   [window]   the main window's thread: page switches and message boxes; never waits for the token
//              or the cloud.
//   [sequence] the token's sequence (DeviceContext::Runner(), a WindowTasks bound to it): it may
//              wait for the key press or the cloud, and it may reopen the token.
//   [worker]   a worker thread of the calling window (WindowTasks without a sequence): cloud calls
//              that touch neither the token nor its state, so that a key wait does not hold them.
//   [any]      no state, no waiting: any thread.
// The text conversions take the text by reference: it is a password, and a copy is one more to
// wipe.
// A [sequence] slot that waits for the person's key ends its wait once the calling task is no longer
// wanted (WindowTasks::CurrentTaskWanted): the person left the page, sent again or closed it.
#pragma once

#include <cstdint>
#include <string>

#include "NQLComm.h"

// Result codes of the operations; each window turns them into its own texts.
enum ACTIVATE_RESULT : int {
    ACTIVATE_OK = 300,
    ACTIVATE_NO_DATA = 301,
    ACTIVATE_REFUSED = 302,
};

enum PIN_RESULT : int {
    PIN_EQUALS_FIXED = 200,
    PIN_NO_TOKEN = 201,
    PIN_BAD_LENGTH = 203,
    PIN_CANCELLED = 204,
    PIN_TIMED_OUT = 205,
    PIN_OPEN_FAILED = 206,
    PIN_WRONG_5_LEFT = 207,  // a wrong password; the number of attempts left follows
    PIN_WRONG_4_LEFT = 208,
    PIN_WRONG_3_LEFT = 209,
    PIN_WRONG_2_LEFT = 210,
    PIN_WRONG_1_LEFT = 211,
    PIN_LOCKED = 212,  // no attempt left: the token is locked
};

// Written by the operations whose cloud or window half is not part of this build: the caller's
// request was not carried out. No window lists it, so none shows a success for it.
inline constexpr int REGCALLBACK_NOT_AVAILABLE = -501;

class RegCallBack {
public:
    virtual void ShowFeedbackPage() = 0;                                                   // 0 [window]
    virtual void ShowQuickLoginPage() = 0;                                                 // 1 [window]
    virtual bool SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName) = 0;  // 2 [worker]
    virtual bool IsAsciiString(std::wstring text) = 0;                                     // 3 [any]
    virtual std::string WideToAnsi(const std::wstring& text) = 0;                          // 4 [any]
    virtual std::wstring AnsiToWide(const std::string& text) = 0;                          // 5 [any]
    virtual TOKEN_STATUS ShowBackupKey() = 0;                                              // 6 [window]
    virtual void ShowResetDevicePage() = 0;                                                // 7 [window]
    virtual void ShowSetPinPage() = 0;                                                     // 8 [window]
    virtual void ShowEnterPinPage() = 0;                                                   // 9 [window]
    virtual void ResetDeviceByAccount(std::wstring account, std::wstring password, std::wstring code,
                                      std::wstring* picturePath, std::wstring pictureCaptcha,
                                      uint32_t* errorTimes, bool codeRequired, int* result,
                                      unsigned char* resetData,
                                      uint32_t resetDataCapacity) = 0;      // 10 [sequence]
    virtual void SendUnlockCaptcha(std::wstring account, int* result) = 0;  // 11 [sequence]
    virtual uint32_t GetUnlockErrorTimes(uint32_t* times) = 0;              // 12 [sequence]
    virtual void GenUnlockPicCaptcha(std::wstring* picturePath) = 0;        // 13 [sequence]
    virtual uint32_t ActivateDevice(int* result) = 0;                       // 14 [sequence]
    virtual void OnDeviceActivated() = 0;                                   // 15 [sequence]
    virtual void ShowBindLoginPage(std::wstring tips) = 0;                  // 16 [window]
    virtual void LoginForBind(std::wstring account, std::wstring password, std::wstring pictureCaptcha,
                              std::wstring* picturePath, uint32_t* errorTimes, bool captchaRequired,
                              int* result) = 0;  // 17 [sequence]
    virtual void BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                            uint32_t* errorTimes, int32_t ignored, int* result) = 0;  // 18 [sequence]
    virtual void ResendBindCaptcha(int* result) = 0;                                  // 19 [sequence]
    virtual void Reserved20(std::wstring) = 0;                                        // 20 [window]
    virtual void GenBindPicCaptcha(std::wstring* picturePath) = 0;                    // 21 [sequence]
    virtual bool RefreshBToken() = 0;                                                 // 22 [sequence]
    virtual void SetPowerOnPin(std::wstring password, bool* flag, int* result) = 0;   // 23 [sequence]
    virtual void VerifyPowerOnPin(std::wstring password, int* result) = 0;            // 24 [sequence]
    // Keeps no state: the sign-up calls it on the sequence, the password reset on a worker.
    virtual void SendAccountCaptcha(std::wstring account, std::string purpose,
                                    int* result) = 0;  // 25 [sequence] [worker]
    virtual void CheckRegisterCaptcha(std::wstring account, std::wstring code,
                                      int* result) = 0;  // 26 [sequence]
    virtual void RegisterAndBind(std::wstring password, std::wstring confirmation,
                                 int* result) = 0;  // 27 [sequence]
    virtual void CheckResetCaptcha(std::wstring account, std::wstring code, int* result) = 0;  // 28 [worker]
    virtual void ResetAccountPassword(std::wstring password, std::wstring confirmation,
                                      int* result) = 0;                            // 29 [worker]
    virtual void Reserved30() = 0;                                                 // 30 [window]
    virtual TOKEN_STATUS SetDeviceName(std::string name) = 0;                      // 31 [sequence]
    virtual void ExitExclusiveMode() = 0;                                          // 32 [any]
    virtual void ShowPinLengthHint(std::string password, bool* withinLimits) = 0;  // 33 [window]
    virtual void SendOldPin(std::string password, TOKEN_STATUS* status) = 0;       // 34 [sequence]
    virtual void SendNewPin(std::string password, TOKEN_STATUS* status) = 0;       // 35 [sequence]
    virtual void Reserved36(std::wstring, std::wstring) = 0;                       // 36 [window]
    virtual void Reserved37() = 0;                                                 // 37 [window]
    virtual void Reserved38() = 0;                                                 // 38 [window]

protected:
    // Nothing is ever deleted through the interface.
    ~RegCallBack() = default;
};
