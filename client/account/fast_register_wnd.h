// Sign-up in two popups: UIFastRegister takes the mobile number or e-mail address and checks the
// code the cloud sent to it; UIRegisterStep2 takes the password twice and has the main window
// register the account and bind the token to it. Both run on the token's sequence: the binding writes
// to the token, and the code check keeps what the binding then reads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "account_window.h"
#include "basic_window.h"

class RegCallBack;

class UIFastRegister : public AccountWindow<BasicWindow> {
public:
    explicit UIFastRegister(DeviceContext& device);
    ~UIFastRegister() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    // Texts of the send and check results: the label's name through *label; null for none.
    static const wchar_t* SendText(int result, const wchar_t** label);
    static const wchar_t* CheckText(int result, const wchar_t** label);

    // The page the sign-up was opened from is gone (the token is bound and its password page shows,
    // or the token left): the sign-up leaves the screen at once rather than stand over the next
    // page, and closes, its second step first. What it still waits for is dropped.
    void Withdraw();

    RegCallBack* m_pCallBack = nullptr;

private:
    bool OnAccountEdit(void* notification);
    bool OnCodeEdit(void* notification);
    bool OnClose(void* notification);
    bool OnSend(void* notification);
    bool OnNext(void* notification);
    void StopCountdown();

    DuiLib::CControlUI* m_pAccount = nullptr;
    DuiLib::CControlUI* m_pCode = nullptr;
    DuiLib::CControlUI* m_pSend = nullptr;
    DuiLib::CControlUI* m_pNext = nullptr;
    DuiLib::CControlUI* m_pInfo1 = nullptr;
    DuiLib::CControlUI* m_pInfo2 = nullptr;
    std::wstring m_account, m_code;
    std::shared_ptr<std::atomic<bool>> m_stop;
    DeviceContext& m_device;
    BasicWindow* m_step2 = nullptr;  // while the second step runs
};

class UIRegisterStep2 : public AccountWindow<BasicWindow> {
public:
    explicit UIRegisterStep2(DeviceContext& device);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    static const wchar_t* RegisterText(int result, const wchar_t** label);

    RegCallBack* m_pCallBack = nullptr;

private:
    bool OnPasswordEdit(void* notification);
    bool OnRepeatEdit(void* notification);
    bool OnClose(void* notification);
    bool OnRegister(void* notification);
    void OnRegisterAnswer(int result);

    DuiLib::CControlUI* m_pPassword = nullptr;
    DuiLib::CControlUI* m_pRepeat = nullptr;
    DuiLib::CControlUI* m_pRegister = nullptr;
    DuiLib::CControlUI* m_pInfo1 = nullptr;
    DuiLib::CControlUI* m_pInfo2 = nullptr;
};
