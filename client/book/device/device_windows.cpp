/*
 * Entry points that build the token-management pages and dialogs, run them modally and hand their
 * results back to the caller. The page makers capture the DeviceContext by reference, so that
 * context must outlive the installed makers and every window they create.
 */
#include "device_windows.h"

#include <memory>

#include "active_wnd.h"
#include "device_dialogs.h"
#include "feedback_windows.h"
#include "pin_windows.h"
#include "reset_device_page.h"

void InstallDeviceWindowMakers(HostedWindowMakers& makers, DeviceContext& device) {
    makers.password = [&device] { return std::make_unique<UIPasswordWnd>(device); };
    makers.active = [&device] { return std::make_unique<UIActiveWnd>(device); };
    makers.resetDevice = [&device] { return std::make_unique<UIResetDevice>(device); };
    makers.feedback = [] { return std::make_unique<UI_UserFeedback>(); };
}

void RunActivationResult(bool success) {
    CDialog_AvtiveSuccess dialog;
    dialog.m_bSuccess = success ? TRUE : FALSE;
    dialog.DoModal();
}

// code may be null. It is written only when the dialog ends with IDOK. Any other end, such as the
// close button's IDCANCEL, returns false and leaves code untouched.
bool AskResetCode(const DeviceContext& device, CString* code) {
    CDialog_ResetTime dialog(device);
    if (dialog.DoModal() != IDOK) return false;
    if (code) *code = dialog.m_strResetCode;
    return true;
}

void RunClockResetResult(const DeviceContext& device, bool success) {
    CDialog_ResetTime_2 dialog(device);
    dialog.m_bSuccess = success ? TRUE : FALSE;
    dialog.DoModal();
}

// The callback is set before DoModal, so it is in place for the whole modal run.
void RunRenameDialog(RegCallBack* callBack, DeviceContext& device) {
    CDialog_Modify_DeviceName dialog(device);
    dialog.m_pCallBack = callBack;
    dialog.DoModal();
}

void RunChangePinWindow(HWND owner, RegCallBack* callBack, DeviceContext& device) {
    // Freed after the modal run; its operation, if one still waits, holds only its own link.
    auto window = std::make_unique<UIModifyPinWnd>(device);
    window->m_pCallBack = callBack;
    window->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    window->CenterWindow();
    window->ShowModal();
}
