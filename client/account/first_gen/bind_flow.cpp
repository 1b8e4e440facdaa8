#include "bind_flow.h"

#include "NQLComm.h"
#include "bind_captcha_dialog.h"
#include "bind_login_dialog.h"
#include "bind_notices.h"
#include "client_globals.h"
#include "device_state.h"
#include "dialog_msg_box.h"
#include "ensure_device_login.h"

using namespace first_gen;

namespace {

BindOutcome ShowResult(const DeviceContext& device, int mode) {
    CDialog_bind_success page(device);
    page.m_nMode = mode;
    page.DoModal();
    return mode == 1 || mode == 2 ? BindOutcome::kBound : BindOutcome::kFailed;
}

BindOutcome CompleteHeldBinding(HWND owner, DeviceContext& device, int reason) {
    CDialog_ConBindMsg prompt;
    if (prompt.DoModal() != IDOK || !EnsureDeviceLogin(device, true)) return BindOutcome::kNone;
    const TOKEN_STATUS written = DeviceWriteUserkey(device.Handle());
    if (written == TOKEN_STATUS_OK) return ShowResult(device, reason == 2 ? 2 : 1);
    CDialog_MsgBox box;
    if (written == NQLCOMM_CLOUD_NO_CONNECTION)
        box.ShowMsg(owner, L"请检查网络", L"Norqix", 0x30, 0x30);
    else
        box.ShowMsg(owner, L"密钥下发失败", L"Norqix", 0x30, 0x10);
    return BindOutcome::kNone;
}

}  // namespace

BindOutcome RunBindFlow(HWND owner, DeviceContext& device, int reason) {
    ::OutputDebugStringW(L"进入绑定流程\r\n");
    if (eCloud_checkBindStatus(device.SerialAnsi().c_str()) == NQLCOMM_CLOUD_OK)
        return CompleteHeldBinding(owner, device, reason);
    for (;;) {
        CDialog_bind_login login;
        if (login.DoModal() != IDOK) {
            if (login.m_bShowAgain == 1 && device.HasToken()) continue;
            return BindOutcome::kNone;
        }
        CDialog_bind_captcha captcha(device);
        captcha.m_strAccount = login.m_strAccount;
        captcha.m_strPassword = login.m_strPassword;
        Wipe(login.m_strPassword);
        if (captcha.DoModal() != IDOK) return BindOutcome::kNone;
        switch (captcha.m_nResult) {
            case 0:
                return ShowResult(device, reason == 2 ? 2 : 1);
            case 1:
                return ShowResult(device, 0);
            case 2:
                if (device.HasToken()) continue;
                return BindOutcome::kNone;
            default:
                return BindOutcome::kNone;
        }
    }
}

bool FirstGenTokenUnbound(const DeviceContext& device) {
    uint32_t status1 = 0;
    void* const handle = device.Handle();
    return handle != NQLCOMM_NO_DEVICE &&
           dev_getDeviceStatus(handle, &status1, nullptr, nullptr) == TOKEN_STATUS_OK &&
           !(status1 & kStatus1UserKey);
}

bool RunBindPrompt(HWND, int mode) {
    CDialog_BindMsg prompt;
    prompt.m_nMode = mode;
    return prompt.DoModal() == IDOK;
}
