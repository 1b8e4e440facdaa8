// Creating a cloud account in three steps: a "register" code sent to a mobile number or an
// e-mail address and checked, the password twice, and a note that closes itself after three
// seconds before the binding goes on with a new login.
#pragma once

#include "code_check_dialog.h"
#include "new_password_dialog.h"
#include "result_step_dialog.h"

class CDlg_Register : public CCodeCheckDialog {
public:
    CDlg_Register();

    int m_nBackToLogin = 0;

    void OnLoginLink(NMHDR*, LRESULT* result);

    DECLARE_MESSAGE_MAP()

protected:
    const wchar_t* AccountRefusal(uint32_t exists, bool mobile) const override;
};

class CDlg_Register_10 : public CNewPasswordDialog {
public:
    CDlg_Register_10();

    // What the dialog does with the registration's answer.
    void ShowRegisterAnswer(uint32_t answer);
    void OnLoginLink(NMHDR*, LRESULT* result);

    DECLARE_MESSAGE_MAP()

protected:
    Submission Submitter() const override;
    void ShowAnswer(uint32_t answer) override { ShowRegisterAnswer(answer); }
};

class CDlg_Register_20 : public CResultStepDialog {
public:
    CDlg_Register_20();

    uint32_t m_tOpened = 0;
    CStaticEx m_staticCountdown;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { EndDialog(IDOK); }
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()
};
