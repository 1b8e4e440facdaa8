// Account password reset in one popup: step 1 the account and the code the cloud sent to it,
// step 2 the new password twice.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "account_window.h"
#include "basic_window.h"

class RegCallBack;

// Built on the cloud-only account base, so the window is made without the device context and does
// no token work.
class UIForgetPwd : public CloudAccountWindow<BasicWindow> {
public:
    UIForgetPwd();
    ~UIForgetPwd() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    // Static, so one callback serves every instance of this window.
    static void SetCallBack(RegCallBack* callBack);

    // These map a cloud result of the send, the code check and the reset to its tip text. The
    // label may be null. For example, send 157 gives the unregistered-account text and reset 58
    // gives the mismatched-passwords text.
    static const wchar_t* SendText(int result, const wchar_t** label);
    static const wchar_t* CheckText(int result, const wchar_t** label);
    static const wchar_t* ResetText(int result, const wchar_t** label);

    // Whether the window is on its second step, where the new password is typed twice.
    bool InStep2() const;

private:
    bool OnCodeEdit(void* notification);
    bool OnRepeatEdit(void* notification);
    bool OnFirstRowEdit(void* notification);
    bool OnSend(void* notification);
    bool OnNext(void* notification);
    bool OnConfig(void* notification);
    bool OnClose(void* notification);
    void ShowStep2();
    void BackToStep1();
    void OnResetAnswer(int result);

    DuiLib::CControlUI* m_pAccount = nullptr;
    DuiLib::CControlUI* m_pCode = nullptr;
    DuiLib::CControlUI* m_pSend = nullptr;
    DuiLib::CControlUI* m_pNext = nullptr;
    DuiLib::CControlUI* m_pPassword = nullptr;
    DuiLib::CControlUI* m_pRepeat = nullptr;
    DuiLib::CControlUI* m_pConfig = nullptr;
    DuiLib::CControlUI* m_pFirstImage = nullptr;
    DuiLib::CControlUI* m_pSecondImage = nullptr;
    DuiLib::CControlUI* m_pInfo1 = nullptr;
    DuiLib::CControlUI* m_pInfo2 = nullptr;
    // Held through a shared pointer, so every holder of a copy keeps the flag alive.
    std::shared_ptr<std::atomic<bool>> m_stop;
};

extern RegCallBack* g_pForgetPwdCallBack;
