// The base of the account dialogs with edit boxes: the close picture, the white client area, the
// error labels drawn red, and the resend countdown on a send button.
#pragma once

#include "account_dialog_kit.h"
#include "dialog_ex2.h"

class CAccountFormDialog : public CDialogEx2 {
public:
    CAccountFormDialog(UINT templateId, std::initializer_list<int> errorLabels);

    CImgButton m_btnClose;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

    DECLARE_MESSAGE_MAP()

protected:
    bool IsErrorLabel(int id) const;
    // DDX_Control for each id with the control at the same place (the two lists cannot differ in
    // length).
    template <size_t N>
    static void BindControls(CDataExchange* dx, const int (&ids)[N], CWnd* const (&controls)[N]) {
        for (size_t i = 0; i < N; ++i) DDX_Control(dx, ids[i], *controls[i]);
    }
    // The send button's countdown: started when one runs for the purpose (true), else the button
    // reads "发送校验码" and is enabled (false).
    bool ResumeCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);
    // The send's answer: a refusal ends the dialog after the message box with its code; a sent code
    // starts the countdown (textNow: the button shows the full wait at once, else at the first tick).
    void AfterSend(uint32_t sent, CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer,
                   bool textNow);
    void TickCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);

private:
    int errorLabels_[8] = {};
    size_t errorCount_ = 0;
};
