/*
 * Makes the main window's host dialogs and shows, hides and destroys them. Ensure runs Build at
 * most once, either when a caller needs a host or when the after-show message arrives. Each host
 * is a child of the main window and reports to the shared call-back. The password prompt's reason
 * is kept here so it can be put back when the page is shown again.
 */
#include "host_windows.h"

#include "client_globals.h"
#include "device_state.h"
#include "reg_call_back.h"
#include "resource.h"
#include "start_trace.h"

namespace {

template <class Host>
std::unique_ptr<Host> MakeHost(CWnd* parent, UINT templateId, const HostedWindowMaker& maker,
                               RegCallBack* callBack) {
    auto host = std::make_unique<Host>(maker);
    // A host whose window can't be made comes back null and never gets the call-back, so each
    // pointer may be null.
    if (!host->Create(templateId, parent)) return nullptr;
    host->SetCallBack(callBack);
    return host;
}

}  // namespace

BEGIN_MESSAGE_MAP(HostWindows, CCmdTarget)
ON_MESSAGE(kBuildAfterShowMessage, &HostWindows::OnBuildAfterShow)
END_MESSAGE_MAP()

bool HostWindows::IsPageWithoutHost(int page) {
    switch (page) {
        case kPageHome:
        case kPageNoToken:
        case kPageData:
        case kPageBackup:
        case kPageFirmware:
            return true;
        default:
            return false;
    }
}

void HostWindows::Build() {
    CWnd* parent = &parent_;
    RegCallBack* callBack = &callBack_;
    m_pFlashLoginDlg =
        MakeHost<CDialog_flashLogin>(parent, IDD_HOST_FLASH_LOGIN, m_hostMakers.flashLogin, callBack);
    // Only the flash-login host is hidden here; the others stay as Create leaves them.
    Show(m_pFlashLoginDlg.get(), false);
    m_pBindDlg = MakeHost<CDialog_BindDlg>(parent, IDD_HOST_BIND, m_hostMakers.bind, callBack);
    m_pBindStep2Dlg =
        MakeHost<Dialog_BindDlgStep2>(parent, IDD_HOST_BIND_STEP2, m_hostMakers.bindStep2, callBack);
    m_pResetDeviceDlg =
        MakeHost<Dialog_Reset_Device>(parent, IDD_HOST_RESET_DEVICE, m_hostMakers.resetDevice, callBack);
    m_pActiveDlg = MakeHost<CDialog_ActiveDlg>(parent, IDD_HOST_ACTIVE, m_hostMakers.active, callBack);
    m_pPwdDlg = MakeHost<CDialog_PwdDlg>(parent, IDD_HOST_PWD, m_hostMakers.password, callBack);
    m_pFeedbackDlg = MakeHost<Dialog_UserFeedup>(parent, IDD_HOST_FEEDBACK, m_hostMakers.feedback, callBack);
}

void HostWindows::Ensure() {
    if (m_hostsBuilt) return;
    // The flag is set before Build, so hosts that failed are never retried.
    m_hostsBuilt = true;
    Build();
}

LRESULT HostWindows::OnBuildAfterShow(WPARAM, LPARAM) {
    // The window's own deferred work runs before the hosts are made.
    host_.BuildAfterShow();
    Ensure();
    StartMark("hosts built after show");
    return 0;
}

void HostWindows::Show(CWnd* host, bool show) {
    if (!host || !host->m_hWnd) return;
    if (!show) {
        host->ShowWindow(SW_HIDE);
        return;
    }
    // The host sits 140 pixels below the page origin, at 900 by 460.
    host->SetWindowPos(nullptr, g_clientSetting.pageOriginX, g_clientSetting.pageOriginY + 140, 900, 460,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void HostWindows::Destroy() {
    auto destroy = [](auto& host) {
        if (!host) return;
        // The hosted content goes before its window. The pointer is cleared even when the window
        // is already gone.
        host->DestroyHosted();
        if (host->m_hWnd) host->DestroyWindow();
        host.reset();
    };
    destroy(m_pFlashLoginDlg);
    destroy(m_pPwdDlg);
    destroy(m_pBindDlg);
    destroy(m_pActiveDlg);
    destroy(m_pBindStep2Dlg);
    destroy(m_pFeedbackDlg);
    destroy(m_pResetDeviceDlg);
}

void HostWindows::PromptForPin(bool setting) {
    Ensure();
    // Ensure runs first so the password host exists; if its window failed, the prompt is skipped.
    if (m_pPwdDlg) m_pPwdDlg->SetPrompt(setting ? L"设置开机密码" : L"输入开机密码", setting);
}

void HostWindows::AskPinAgainBecause(const std::wstring& reason) {
    // The reason is stored as well as shown, so ShowPinReason can restore it later.
    m_pinReason = reason;
    ShowPinReason();
}

void HostWindows::ShowPinReason() {
    if (m_pPwdDlg) m_pPwdDlg->SetPromptReason(m_pinReason);
}
