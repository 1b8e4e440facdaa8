// The popups around a factory reset: the notice that the token is locked with the offer to reset
// it (UIResetDeviceInfoWnd), the wait for the user's confirmation of the reset on the token
// (UIResetDevice_Wait), and the announcement of the finished reset (UIResetDeviceSuccessWnd).
#pragma once

#include <cstdint>

#include "account_window.h"
#include "basic_window.h"
#include "popups/wait_msgbox.h"

class DeviceContext;

class UIResetDeviceInfoWnd : public CloudAccountWindow<BasicWindow> {
public:
    // answer: the opener's, 1 when the user chose the reset, 0 when declined (may be null).
    explicit UIResetDeviceInfoWnd(int* answer);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;

private:
    bool OnButtonNotify(void* notification);
    int* m_pAnswer;
};

// Shows the lock notice modally over the owner; 1 when the user chose the reset, else 0.
int AskResetLockedToken(HWND owner);

// A wait like the client's others: no key ends it, only the token's answer (its key, its cancel, its
// time-out) or its removal. Its check code is used up by the time it shows, so a key that left it
// would cost the person a new one.
class UIResetDevice_Wait : public popups::KeepsWaitUnderLeavingKeys<AccountWindow<BasicWindow>> {
public:
    explicit UIResetDevice_Wait(DeviceContext& device);
    ~UIResetDevice_Wait() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // Closed while the token still waits (the sweep at the token's removal): the wait is ended on the
    // token.
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // -1 until the token answered; 1 confirmed; 0 refused, cancelled or failed.
    int m_nResult = -1;
    unsigned char m_resetData[1024] = {};
    uint32_t m_nResetDataLength = 1024;

private:
    // Hands the reset data to the token and waits for its key on the token's sequence; the answer
    // closes the window.
    void Start();
    DeviceContext& m_device;
};

// The reset page's heading: a locked token, or a password the user forgot.
const wchar_t* ResetHeading(bool locked);
// The same for the token's state: locked, or a power-on password forgotten.
const wchar_t* ResetReasonText(void* device);

// The reset is done; what comes next depends on what the reset left: a token that lost its binding
// with its data is bound again first, one that kept it gets a new power-on password.
class UIResetDeviceSuccessWnd : public AccountWindow<BasicWindow> {
public:
    explicit UIResetDeviceSuccessWnd(DeviceContext& device) : AccountWindow(device), m_device(device) {}

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;

    // The next step the window names: binding for an unbound token (also when its state cannot be
    // read, as the main window then shows the binding first), else the power-on password.
    static bool NeedsBinding(void* device);

private:
    bool OnSetPassword(void* notification);
    DeviceContext& m_device;
};
