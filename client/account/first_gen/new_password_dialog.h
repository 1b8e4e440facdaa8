// The second step of the sign-up and of the password reset: the password twice, checked here,
// then handed to the cloud with the account and code of the first step. A code the cloud rejects
// shows on the cloud label and closes the dialog three seconds later, back to the login.
#pragma once

#include <string>

#include "account_form_dialog.h"

// The controls of a new-password step, by id.
struct NewPasswordControls {
    UINT dialog;
    int password, again, passwordError, againError, cloudError;
};

class CNewPasswordDialog : public CAccountFormDialog {
public:
    ~CNewPasswordDialog() override;

    CString m_strAccount;
    CString m_strCode;
    int m_nBackToLogin = 0;
    int m_nTicks = 3;

    CEditEx m_editPassword, m_editAgain;
    CButtonEx m_btnOK;
    CStaticEx m_labelPassword, m_labelAgain, m_labelCloud;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnTimer(UINT_PTR id);
    void OnPasswordChange();
    void OnAgainChange();

    DECLARE_MESSAGE_MAP()

protected:
    // clearCloud: whether a new try hides what the cloud label said about the last one.
    CNewPasswordDialog(const NewPasswordControls& controls, bool clearCloud);
    // Hands the checked password (ANSI, wiped after the call) to the cloud; the cloud's answer.
    virtual uint32_t Submit(const std::string& password) = 0;
    // What the dialog does with that answer.
    virtual void ShowAnswer(uint32_t answer) = 0;
    // A rejected code: said on the cloud label, then back to the login in three seconds.
    void CodeRejected();

private:
    NewPasswordControls controls_;
    bool clearCloud_;
};
