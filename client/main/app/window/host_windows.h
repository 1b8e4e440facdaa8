// The host dialogs of the main window's skinned pages: made once, after the window first shows or
// when a page or a step needs one, as children of the main window, placed at the page position,
// shown and hidden with their pages.
#pragma once

#include <memory>
#include <string>

#include "afxwin.h"
#include "host_dialogs.h"

class RegCallBack;

// What the hosts use of the window that holds them.
class HostWindowsHost {
public:
    // The window's own work once it shows (its pages among it), done before the hosts are made.
    virtual void BuildAfterShow() = 0;

protected:
    ~HostWindowsHost() = default;
};

class HostWindows : public CCmdTarget {
public:
    // Posted by the window's start: the work its first page does not need, done once it shows.
    static constexpr UINT kBuildAfterShowMessage = WM_APP + 0x29;

    // The hosts are children of parent and report to callBack.
    HostWindows(HostWindowsHost& host, CWnd& parent, RegCallBack& callBack)
        : host_(host), parent_(parent), callBack_(callBack) {}

    // The pages drawn by the main window itself, which the start shows without waiting for the hosts.
    static bool IsPageWithoutHost(int page);
    void Ensure();
    // Shows a host at the page position, or hides it; a host not made is left alone.
    void Show(CWnd* host, bool show);
    void Destroy();

    // The power-on password page's prompt, the hosts made first: setting a new password, or
    // entering it.
    void PromptForPin(bool setting);
    // Why the enter page asks for the password (the firmware's restart): shown again when the
    // token's arrival shows the page anew (ShowPinReason), until the token is gone or another page
    // is shown (ForgetPinReason).
    void AskPinAgainBecause(const std::wstring& reason);
    void ShowPinReason();
    void ForgetPinReason() { m_pinReason.clear(); }

    // The makers of the hosted windows, set before the hosts are made.
    HostedWindowMakers& Makers() { return m_hostMakers; }
    // Each host once made; null before, or when its window could not be made.
    CDialog_flashLogin* FlashLoginHost() const { return m_pFlashLoginDlg.get(); }
    CDialog_PwdDlg* PasswordHost() const { return m_pPwdDlg.get(); }
    CDialog_BindDlg* BindHost() const { return m_pBindDlg.get(); }
    Dialog_BindDlgStep2* BindStep2Host() const { return m_pBindStep2Dlg.get(); }
    Dialog_Reset_Device* ResetDeviceHost() const { return m_pResetDeviceDlg.get(); }
    CDialog_ActiveDlg* ActivationHost() const { return m_pActiveDlg.get(); }
    Dialog_UserFeedup* FeedbackHost() const { return m_pFeedbackDlg.get(); }

    LRESULT OnBuildAfterShow(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    void Build();

    HostWindowsHost& host_;
    CWnd& parent_;
    RegCallBack& callBack_;
    HostedWindowMakers m_hostMakers;
    std::wstring m_pinReason;
    std::unique_ptr<CDialog_flashLogin> m_pFlashLoginDlg;
    std::unique_ptr<CDialog_PwdDlg> m_pPwdDlg;
    std::unique_ptr<CDialog_BindDlg> m_pBindDlg;
    std::unique_ptr<Dialog_BindDlgStep2> m_pBindStep2Dlg;
    std::unique_ptr<Dialog_Reset_Device> m_pResetDeviceDlg;
    std::unique_ptr<CDialog_ActiveDlg> m_pActiveDlg;
    std::unique_ptr<Dialog_UserFeedup> m_pFeedbackDlg;
    bool m_hostsBuilt = false;
};
