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
    // The send button's countdown: started when one runs for the purpose (true), else the button
    // reads "发送校验码" and is enabled (false).
    bool ResumeCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);
    void StartCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer, bool textNow);
    void TickCountdown(CButtonEx& button, first_gen::Countdown& countdown, UINT_PTR timer);

private:
    int errorLabels_[8] = {};
    size_t errorCount_ = 0;
};
