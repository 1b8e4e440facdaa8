// Creating a cloud account in three steps: a "register" code sent to a mobile number or an
// e-mail address and checked, the password twice, and a note that closes itself after three
// seconds before the binding goes on with a new login.
#pragma once

#include "account_form_dialog.h"

class CDlg_Register : public CAccountFormDialog {
public:
    CDlg_Register();

    CString m_strAccount;
    CString m_strCode;
    int m_bEmail = 0;
    int m_nBackToLogin = 0;
    first_gen::Countdown m_countdown{g_tLastRegisterCaptcha};
    uint32_t& m_nResendWait = m_countdown.wait;

    CEditEx m_editAccount, m_editCode;
    CButtonEx m_btnSend, m_btnNext;
    CStaticEx m_labelAccount, m_labelCode, m_labelNoConnection;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnSend();
    // What the dialog does with the code check's answer.
    void ShowCheckAnswer(uint32_t answer);
    void OnLoginLink(NMHDR*, LRESULT* result);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnAccountChange() { m_labelAccount.ShowWindow(SW_HIDE); }
    void OnCodeChange() { m_labelCode.ShowWindow(SW_HIDE); }

    DECLARE_MESSAGE_MAP()

private:
    bool ReadAccount();
};

class CDlg_Register_10 : public CAccountFormDialog {
public:
    CDlg_Register_10();
    ~CDlg_Register_10() override;

    CString m_strAccount;
    CString m_strCode;
    int m_bEmail = 0;
    int m_nBackToLogin = 0;
    int m_nTicks = 3;

    CEditEx m_editPassword, m_editAgain;
    CButtonEx m_btnRegister;
    CStaticEx m_labelPassword, m_labelAgain, m_labelNoConnection;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    // What the dialog does with the registration's answer.
    void ShowRegisterAnswer(uint32_t answer);
    void OnLoginLink(NMHDR*, LRESULT* result);
    void OnTimer(UINT_PTR id);
    void OnPasswordChange();
    void OnAgainChange();

    DECLARE_MESSAGE_MAP()
};

class CDlg_Register_20 : public CAccountFormDialog {
public:
    CDlg_Register_20();

    uint32_t m_tOpened = 0;
    CStaticEx m_staticText, m_staticCountdown;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { EndDialog(IDOK); }
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()
};
