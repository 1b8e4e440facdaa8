// UIResetDevice: the main window's page for resetting a locked token to its factory state through
// the cloud account it is bound to. The account checks, the check code, the pictures and the cloud's
// authorisation run on the token's sequence, their answers posted back; the token's confirmation
// (a companion window), the removal of the token's account file and what follows come from the
// answer on the window's thread. Nothing goes to the token unless the cloud explicitly authorised
// the reset, and only while the person is still on this page: leaving it (返回输入开机密码, or any
// other page) drops a reset not yet asked for, and an answer that comes after it is not shown.
#pragma once

#include <memory>
#include <string>

#include "account_window.h"
#include "hosted_window.h"
#include "threading/window_tasks.h"

class DeviceContext;

// The window's preset of the reset result: only the main window's explicit success replaces it.
inline constexpr int kResetNotAuthorised = -1;

// The tip a refused reset gives: the label's name and its text (both empty for none).
struct ResetTip {
    const wchar_t* label = nullptr;
    const wchar_t* text = nullptr;
};
ResetTip ResetTipFor(int result, bool pictureEmpty);

// Whether a serial number may name an account file (letters and digits only, 1 to 32).
bool IsAccountFileSerial(const std::wstring& serial);

class UIResetDevice : public AccountWindow<HostedWindow> {
public:
    explicit UIResetDevice(DeviceContext& device);
    ~UIResetDevice() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    void ResetInput() override;
    void StopCountdown() override;
    void PageLeft() override;

    bool OnNotify(void* notification);
    void SendCode();
    void StartReset();
    // The account password reset popup, for a user who forgot that password too.
    void OpenPasswordReset();
    // The worker's outcome, on the window's thread.
    void OnResetAnswer(int result);
    bool Busy() const;
    // Whether the page is the one the main window shows.
    bool PageShown() const;

    DuiLib::CEditUI *edit_account = nullptr, *edit_pwd = nullptr, *edit_checkCode = nullptr,
                    *edit_imageCode = nullptr;
    DuiLib::CControlUI *btn_checkCode = nullptr, *btn_ImageCode = nullptr, *btn_Next = nullptr,
                       *btn_forgetPWD = nullptr, *btn_cancelReset = nullptr;
    DuiLib::CControlUI *l_AccountTips = nullptr, *l_PWD_TIPS = nullptr, *l_checkCode = nullptr,
                       *l_imageInfo = nullptr, *l_INTERNET_TIPS = nullptr, *l_title = nullptr;
    int m_nConfirmation = -1;

private:
    struct Request;
    struct CodeAnswer;
    void OnCodeAnswer(const CodeAnswer& answer);
    // Drops the reset asked for and not yet answered; the button comes back.
    void DropReset();
    void ShowPicture(bool show, const std::wstring& path);
    void SetTip(DuiLib::CControlUI* label, const wchar_t* text);
    DeviceContext& m_device;
    std::shared_ptr<Request> m_request;
    // The check code and the pictures: on the sequence too, but apart from the reset, which neither
    // drops them nor is dropped by them.
    WindowTasks m_codeTasks;
    WindowTasks m_pictureTasks;
    DWORD m_countdownStart = 0;
    bool m_countdownRunning = false;
};
