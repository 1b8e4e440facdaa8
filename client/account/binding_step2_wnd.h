// The binding check-code window (page 16): the code the cloud sent to the account, a picture code
// after repeated failures, the resend countdown, and the binding's result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account_window.h"
#include "hosted_window.h"
#include "threading/timer.h"

class UIBindingWndStep2 : public AccountWindow<HostedWindow> {
public:
    explicit UIBindingWndStep2(DeviceContext& device);
    ~UIBindingWndStep2() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    void SetAccount(const std::wstring& account) override;
    void StartCountdown() override;
    void StopCountdown() override;
    void RestartCountdown();

    // The text of a binding result; null for a result that changes nothing.
    static const wchar_t* BindText(int result);

private:
    static void __stdcall OnTick(void* self);
    static void __stdcall OnTimeout(void* self);
    bool OnCodeEdit(void* notification);
    bool OnBind(void* notification);
    void OnBindAnswer(int result, uint32_t failures, const std::wstring& path);
    bool OnResend(void* notification);
    bool OnNewPicture(void* notification);

    DuiLib::CControlUI* m_pAccount = nullptr;
    DuiLib::CControlUI* m_pCode = nullptr;
    DuiLib::CControlUI* m_pPictureCode = nullptr;
    DuiLib::CControlUI* m_pPicture = nullptr;
    DuiLib::CControlUI* m_pResend = nullptr;
    DuiLib::CControlUI* m_pNext = nullptr;
    DuiLib::CControlUI* m_pInfo = nullptr;
    DWORD m_dwStart = 0;
    std::unique_ptr<Timer> m_countdown;
};
