// Resetting a cloud account's password in three steps: a "reset" code sent to the account's
// mobile phone or mailbox and checked, the new password twice, the confirmation.
#pragma once

#include "code_check_dialog.h"
#include "new_password_dialog.h"
#include "result_step_dialog.h"

class CDialog_ResetPassword_1 : public CCodeCheckDialog {
public:
    CDialog_ResetPassword_1();

    DECLARE_MESSAGE_MAP()

protected:
    const wchar_t* AccountRefusal(uint32_t exists, bool mobile) const override;
};

class CDialog_ResetPassword_2 : public CNewPasswordDialog {
public:
    CDialog_ResetPassword_2();

    // What the dialog does with the reset's answer.
    void ShowResetAnswer(uint32_t answer);

    DECLARE_MESSAGE_MAP()

protected:
    Submission Submitter() const override;
    void ShowAnswer(uint32_t answer) override { ShowResetAnswer(answer); }
};

class CDialog_ResetPassword_3 : public CResultStepDialog {
public:
    CDialog_ResetPassword_3();

    CButtonEx m_btnOK;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};
