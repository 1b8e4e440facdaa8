// The host dialogs of the main window's skinned pages: made once, after the window first shows or
// when a page or a step needs one, as children of the main window, placed at the page position,
// shown and hidden with their pages.
#include "client_globals.h"
#include "main_dlg.h"
#include "resource.h"
#include "start_trace.h"

namespace {

template <class Host>
std::unique_ptr<Host> MakeHost(CWnd* parent, UINT templateId, const HostedWindowMaker& maker,
                               RegCallBack* callBack) {
    auto host = std::make_unique<Host>(maker);
    if (!host->Create(templateId, parent)) return nullptr;
    host->SetCallBack(callBack);
    return host;
}

}  // namespace

// The pages drawn by the main window itself, which the start shows without waiting for the hosts.
bool CNQLClientDlg::IsPageWithoutHost(int page) {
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

void CNQLClientDlg::BuildHosts() {
    RegCallBack* self = this;
    m_pFlashLoginDlg =
        MakeHost<CDialog_flashLogin>(this, IDD_HOST_FLASH_LOGIN, m_hostMakers.flashLogin, self);
    ShowHost(m_pFlashLoginDlg.get(), false);
    m_pBindDlg = MakeHost<CDialog_BindDlg>(this, IDD_HOST_BIND, m_hostMakers.bind, self);
    m_pBindStep2Dlg = MakeHost<Dialog_BindDlgStep2>(this, IDD_HOST_BIND_STEP2, m_hostMakers.bindStep2, self);
    m_pResetDeviceDlg =
        MakeHost<Dialog_Reset_Device>(this, IDD_HOST_RESET_DEVICE, m_hostMakers.resetDevice, self);
    m_pActiveDlg = MakeHost<CDialog_ActiveDlg>(this, IDD_HOST_ACTIVE, m_hostMakers.active, self);
    m_pPwdDlg = MakeHost<CDialog_PwdDlg>(this, IDD_HOST_PWD, m_hostMakers.password, self);
    m_pFeedbackDlg = MakeHost<Dialog_UserFeedup>(this, IDD_HOST_FEEDBACK, m_hostMakers.feedback, self);
}

void CNQLClientDlg::EnsureHosts() {
    if (m_hostsBuilt) return;
    m_hostsBuilt = true;
    BuildHosts();
}

LRESULT CNQLClientDlg::OnBuildAfterShow(WPARAM, LPARAM) {
    StartMark("first paint");
    LoadCloudIndicator();
    EnsurePages();
    EnsureHosts();
    StartMark("hosts built after show");
    return 0;
}

void CNQLClientDlg::ShowHost(CWnd* host, bool show) {
    if (!host || !host->m_hWnd) return;
    if (!show) {
        host->ShowWindow(SW_HIDE);
        return;
    }
    host->SetWindowPos(nullptr, g_clientSetting.pageOriginX, g_clientSetting.pageOriginY + 140, 900, 460,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CNQLClientDlg::DestroyHosts() {
    auto destroy = [](auto& host) {
        if (!host) return;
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
