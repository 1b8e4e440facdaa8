#include "firmware_dialogs.h"

#include "resource.h"

namespace {

enum WaitTimer : UINT_PTR { kTimerLeave = 1, kTimerReturn = 2 };

}  // namespace

CDlg_UpgradeShowMsg::CDlg_UpgradeShowMsg() : CDialogEx2(IDD_UPGRADE_SHOW_MSG) {}

BEGIN_MESSAGE_MAP(CDlgUnpin, CDialogEx2)
ON_COMMAND(IDCANCEL, &CDlgUnpin::OnCancelWait)
ON_COMMAND(IDC_UNPIN_PLUG, &CDlgUnpin::OnPlug)
ON_WM_CLOSE()
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgUnpin::CDlgUnpin(CWnd* parent) : CDialogEx2(IDD_UNPIN, parent) {}

BOOL CDlgUnpin::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    SetTimer(kTimerLeave, 100, nullptr);
    return TRUE;
}

BOOL CDlgUnpin::PreTranslateMessage(MSG* msg) {
    // Escape would reach the hidden cancel: giving up the wait is not the person's to choose here.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
    return CDialogEx2::PreTranslateMessage(msg);
}

void CDlgUnpin::OnCancelWait() {
    KillTimer(kTimerReturn);
    EndDialog(IDCANCEL);
}

void CDlgUnpin::OnPlug() {
    KillTimer(kTimerReturn);
    EndDialog(IDOK);
}

void CDlgUnpin::OnTimer(UINT_PTR id) {
    if (id != kTimerLeave && id != kTimerReturn) {
        Default();
        return;
    }
    KillTimer(id);
    // A token that cannot be enumerated counts as gone and is waited for, within the wait's limits.
    const UINT next = wait_.Step(TokenPresent());
    if (next == 0 || next == TokenRestartWait::kRestartGaveUp) {
        EndDialog(next == 0 ? IDOK : IDCANCEL);
        return;
    }
    SetTimer(wait_.gone() ? kTimerReturn : kTimerLeave, next, nullptr);
}
