/*
 * Provides the shared behaviour of the account form dialogs: white painting and red error labels,
 * the send button's countdown on a window timer driven by the Countdown arithmetic, and the
 * one-at-a-time steps and picture fetch posted through tasks_. BeginStep and EndStep bracket every
 * step, switching off only the buttons that were on and showing the wait cursor. The picture fetch
 * has its own flag and button, so it can run beside a step. DropSteps, called on destroy, drops
 * pending replies and restores what those replies would have restored.
 */
#include "account_form_dialog.h"

#include "NQLComm.h"

using namespace first_gen;

BEGIN_MESSAGE_MAP(CAccountFormDialog, CDialogEx2)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAccountFormDialog::CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels)
    : CDialogEx2(templateId) {
    // At most eight error label ids are kept; any beyond that get no slot and draw in the default
    // colour.
    for (int id : errorLabels)
        if (errorCount_ < std::size(errorLabels_)) errorLabels_[errorCount_++] = id;
}

CAccountFormDialog::CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels,
                                       DeviceContext& device)
    : CDialogEx2(templateId), tasks_(device.Runner()) {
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
    // Only static controls whose id is in the error list are changed, and the base brush is still
    // returned.
    if (ctlColor == CTLCOLOR_STATIC && wnd && IsErrorLabel(wnd->GetDlgCtrlID())) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(kLabelRed);
    }
    return brush;
}

bool CAccountFormDialog::ResumeCountdown(CButtonEx& button, Countdown& countdown, UINT_PTR timer) {
    // Example: last 1000, wait 180, now 1060 gives 120, so the button shows the countdown text, is
    // disabled and ticks every second; a result of 0 restores the send caption.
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
    // A refused send shows its code and cancels the whole dialog instead of leaving the button
    // open for a retry.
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

void CAccountFormDialog::SendCheckCode(const std::string& email, const std::string& phone,
                                       const char* purpose, CButtonEx& button, Countdown& countdown,
                                       UINT_PTR timer, bool textNow) {
    struct Sent {
        uint32_t answer = 0, wait = 0;
    };
    RunStep<Sent>(
        {&button},
        [email, phone, purpose = std::string(purpose), wait = countdown.wait] {
            Sent sent{0, wait};
            sent.answer = eCloud_sendCaptcha(email.c_str(), phone.c_str(), purpose.c_str(), &sent.wait);
            return sent;
        },
        [this, &button, &countdown, timer, textNow](Sent sent) {
            // The wait is stored before AfterSend, so text shown at once already uses the cloud's
            // value.
            countdown.wait = sent.wait;
            AfterSend(sent.answer, button, countdown, timer, textNow);
        });
}

void CAccountFormDialog::TickCountdown(CButtonEx& button, Countdown& countdown, UINT_PTR timer) {
    const int remaining = countdown.Remaining(Now());
    if (remaining > 0) {
        SetButtonText(button, Countdown::Text(remaining));
        return;
    }
    // The timer stops once the wait is over, and the button shows the resend caption rather than
    // the first-send caption.
    KillTimer(timer);
    SetButtonText(button, L"重新发送");
    button.EnableWindow(TRUE);
}

bool CAccountFormDialog::BeginStep(std::initializer_list<CWnd*> buttons) {
    if (stepRunning_) return false;
    stepRunning_ = true;
    stepButtons_.clear();
    for (CWnd* button : buttons) {
        // Buttons already disabled, such as one under a countdown, are not recorded, so EndStep
        // does not switch them back on.
        if (!button || !button->GetSafeHwnd() || !button->IsWindowEnabled()) continue;
        button->EnableWindow(FALSE);
        stepButtons_.push_back(button);
    }
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return true;
}

void CAccountFormDialog::EndStep() {
    stepRunning_ = false;
    for (CWnd* button : stepButtons_)
        if (button->GetSafeHwnd()) button->EnableWindow(TRUE);
    stepButtons_.clear();
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

void CAccountFormDialog::DropSteps() {
    // Replies dropped here never run EndStep or EndPicture, so the flags and buttons are restored
    // at once.
    tasks_.DropPending();
    if (stepRunning_) EndStep();
    if (pictureRunning_) EndPicture();
}

void CAccountFormDialog::EndPicture() {
    pictureRunning_ = false;
    if (pictureButton_ && pictureButton_->GetSafeHwnd()) pictureButton_->EnableWindow(TRUE);
    pictureButton_ = nullptr;
}

void CAccountFormDialog::RefreshPicture(CImgButton& button, const char* purpose, CImage* background) {
    if (pictureRunning_) return;
    pictureRunning_ = true;
    pictureButton_ = &button;
    button.EnableWindow(FALSE);
    const bool started = tasks_.PostTaskAndReplyWithResult<std::wstring>(
        [purpose = std::string(purpose)] { return FetchPicturePath(purpose); },
        [this, &button, background](std::wstring path) {
            EndPicture();
            if (!path.empty()) ShowPicture(button, path, background);
        });
    // When the task cannot be posted, the button comes back at once; an empty path keeps the old
    // picture.
    if (!started) EndPicture();
}

BOOL CAccountFormDialog::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // While a step runs, the wait cursor stays over the dialog instead of each control's own
    // cursor.
    if (!stepRunning_) return CDialogEx2::OnSetCursor(wnd, hitTest, message);
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    return TRUE;
}

void CAccountFormDialog::OnDestroy() {
    // Dropping the steps before the base destroys the window keeps any reply from running on the
    // dialog afterwards.
    DropSteps();
    CDialogEx2::OnDestroy();
}
