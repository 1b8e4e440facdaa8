#include "account_form_dialog.h"

#include "NQLComm.h"

using namespace first_gen;

BEGIN_MESSAGE_MAP(CAccountFormDialog, CDialogEx2)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAccountFormDialog::CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels)
    : CDialogEx2(templateId) {
    for (int id : errorLabels)
        if (errorCount_ < std::size(errorLabels_)) errorLabels_[errorCount_++] = id;
}

void CAccountFormDialog::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnClose);
}

BOOL CAccountFormDialog::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceClose(*this, m_btnClose);
    return TRUE;
}

BOOL CAccountFormDialog::OnEraseBkgnd(CDC* dc) {
    FillWhite(*this, dc);
    return TRUE;
}

bool CAccountFormDialog::IsErrorLabel(int id) const {
    for (size_t i = 0; i < errorCount_; ++i)
        if (errorLabels_[i] == id) return true;
    return false;
}

HBRUSH CAccountFormDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_STATIC && wnd && IsErrorLabel(wnd->GetDlgCtrlID())) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(kLabelRed);
    }
    return brush;
}

bool CAccountFormDialog::ResumeCountdown(CButtonEx& button, Countdown& countdown, UINT_PTR timer) {
    const int remaining = countdown.Remaining(Now());
    if (remaining > 0) {
        SetButtonText(button, Countdown::Text(remaining));
        button.EnableWindow(FALSE);
        SetTimer(timer, 1000, nullptr);
        return true;
    }
    SetButtonText(button, L"发送校验码");
    button.EnableWindow(TRUE);
    return false;
}

void CAccountFormDialog::AfterSend(uint32_t sent, CButtonEx& button, Countdown& countdown, UINT_PTR timer,
                                   bool textNow) {
    if (sent != NQLCOMM_CLOUD_OK) {
        CodeMessage(m_hWnd, sent);
        OnCancel();
        return;
    }
    countdown.last = Now();
    if (textNow) SetButtonText(button, Countdown::Text(static_cast<int>(countdown.wait)));
    button.EnableWindow(FALSE);
    SetTimer(timer, 1000, nullptr);
}

void CAccountFormDialog::TickCountdown(CButtonEx& button, Countdown& countdown, UINT_PTR timer) {
    const int remaining = countdown.Remaining(Now());
    if (remaining > 0) {
        SetButtonText(button, Countdown::Text(remaining));
        return;
    }
    KillTimer(timer);
    SetButtonText(button, L"重新发送");
    button.EnableWindow(TRUE);
}
