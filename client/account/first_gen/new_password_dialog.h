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
    int m_bEmail = 0;  // the account is an e-mail address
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
    // What the cloud is handed (ANSI); the code and the password are wiped once the call is done.
    struct Request {
        std::string account, code, password, machine;
        bool email = false;
        Request() = default;
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        ~Request();
    };
    // The cloud call that takes the checked password, on a worker: it sees nothing of the dialog.
    using Submission = uint32_t (*)(const Request& request);
    virtual Submission Submitter() const = 0;
    // What the dialog does with that answer.
    virtual void ShowAnswer(uint32_t answer) = 0;
    // A rejected code: said on the cloud label, then back to the login in three seconds.
    void CodeRejected();

private:
    NewPasswordControls controls_;
    bool clearCloud_;
};
