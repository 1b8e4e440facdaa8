// The main window's device operations: activation, the power-on password (set, verify, change),
// the rename, the end of a token wait, the factory reset through the account and the site
// feedback; and the commands that run the token-management windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "afxwin.h"
#include "device_context.h"
#include "main_pages.h"
#include "page_commands.h"
#include "window_work.h"

#include "reg_call_back.h"
#include "threading/window_tasks.h"
#include "unlock_dialogs.h"

// What the device operations use of the window that holds them: window work only, called on the
// window's thread (the operations that run on the token's sequence post it there).
class DeviceOperationsHost {
public:
    // The call-back the token-management windows report to.
    virtual RegCallBack& OperationsCallBack() = 0;
    // The first generation's state page and presence text.
    virtual void ShowDeviceState() = 0;
    // The token's state read again after activation, the clock reset and the unlock.
    virtual void TokenActivated() = 0;
    virtual void RefreshTokenState() = 0;
    virtual void TokenUnlocked() = 0;

protected:
    ~DeviceOperationsHost() = default;
};

// The operations the windows call while their work runs on the token's sequence (the password
// operations, the activation's follow-up, the factory reset and its captchas) do the whole of it
// there, the token's reopening included; what they change on the window (popups, the page) is
// posted to the window's thread without waiting, and dropped once the window is going.
class DeviceOperations : public CCmdTarget {
public:
    // owner: the window the operations' boxes belong to; pages: where the home page and the token's
    // name are shown.
    DeviceOperations(DeviceOperationsHost& host, CWnd& owner, MainPages& pages, DeviceContext& device)
        : host_(host), owner_(owner), pages_(pages), device_(device) {}

    // Begin at the window's start, on its thread; End at its shutdown drops the window work not
    // yet run and ends a pending token wait (the window then stops the token's sequence).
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
    // Whether the unlock command's flow is asking the cloud or showing its dialogs.
    bool UnlockRunning() const { return unlock_.Running(); }
    void OnResetClockCommand();
    void OnRenameCommand();
    void OnChangePinCommand();

    DECLARE_MESSAGE_MAP()

private:
    void Popup(int icon, const std::wstring& text);
    void ReopenWithPin(const std::string& pin, int* resultWhenNoToken);

    DeviceOperationsHost& host_;
    CWnd& owner_;
    MainPages& pages_;
    DeviceContext& device_;
    std::atomic<bool> closing_{false};
    WindowWork window_;
    UnlockFlow unlock_;
    // The commands' token and cloud work (activation, clock reset), on the token's sequence; made
    // when first used. One command at a time.
    WindowTasks& Commands();
    bool StartCommand();
    void ResetClock(const std::string& resetCode);
    std::unique_ptr<WindowTasks> commands_;
    bool commandRunning_ = false;
};

// Formats the value with "%lu".
std::wstring ULongToWString(unsigned long value);
