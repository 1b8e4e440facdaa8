// The binding login window (page 15): the account and its password, and after repeated failures
// a picture code. The main window logs in, sends the binding code and moves to the check-code
// page (RegCallBack::LoginForBind); this window collects the input and shows the result. The login
// runs on the token's sequence: what it keeps of the account is what the binding that follows
// there reads, so the two never overlap.
#pragma once

#include <memory>
#include <string>

#include "account_window.h"
#include "hosted_window.h"

class UIFastRegister;

class UIBindingWnd : public AccountWindow<HostedWindow> {
public:
    explicit UIBindingWnd(DeviceContext& device);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    void ResetInput() override;
    // The sign-up opened over this page does not outlive it.
    void PageLeft() override;
    void SetAccountTips(const std::wstring& text);

    // The tip of a login result (empty: none shown); the label it goes to through *label.
    static std::wstring LoginTip(int result, bool pictureTyped, const wchar_t** label);

private:
    bool OnAccountEdit(void* notification);
    bool OnPasswordEdit(void* notification);
    bool OnPictureEdit(void* notification);
    bool OnLogin(void* notification);
    bool OnNewPicture(void* notification);
    bool OnFastRegister(void* notification);
    bool OnForgetPassword(void* notification);
    void ShowPicture(const std::wstring& path);

    DuiLib::CControlUI* m_pAccount = nullptr;
    DuiLib::CControlUI* m_pPassword = nullptr;
    DuiLib::CControlUI* m_pPictureCode = nullptr;
    DuiLib::CControlUI* m_pPicture = nullptr;
    DuiLib::CControlUI* m_pNext = nullptr;
    DuiLib::CControlUI* m_pFastReg = nullptr;
    DuiLib::CControlUI* m_pForgetPwd = nullptr;
    DuiLib::CControlUI* m_pAccountTips = nullptr;
    DuiLib::CControlUI* m_pPwdTips = nullptr;
    DuiLib::CControlUI* m_pInternetTips = nullptr;
    DuiLib::CControlUI* m_pPictureTips = nullptr;
    DeviceContext& m_device;
    // The sign-up while it runs. Its modal loop may outlast this window (the program ends under it):
    // the loop's end clears the slot it shares, never this window's members.
    std::shared_ptr<UIFastRegister*> m_signUp = std::make_shared<UIFastRegister*>(nullptr);
};
