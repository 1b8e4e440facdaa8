// Resetting a cloud account's password in three steps: a "reset" code sent to the account's
// mobile phone or mailbox and checked, the new password twice, the confirmation.
#pragma once

#include "account_form_dialog.h"

class CDialog_ResetPassword_1 : public CAccountFormDialog {
public:
    CDialog_ResetPassword_1();

    CString m_strAccount;
    CString m_strCode;
    int m_bEmail = 0;
    first_gen::Countdown m_countdown{g_tLastResetCaptcha};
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
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnAccountChange() { m_labelAccount.ShowWindow(SW_HIDE); }
    void OnCodeChange() { m_labelCode.ShowWindow(SW_HIDE); }

    DECLARE_MESSAGE_MAP()

private:
    bool ReadAccount();
};

class CDialog_ResetPassword_2 : public CAccountFormDialog {
public:
    CDialog_ResetPassword_2();
    ~CDialog_ResetPassword_2() override;

    CString m_strAccount;
    CString m_strCode;
    int m_nBackToLogin = 0;
    int m_nTicks = 3;

    CEditEx m_editNew, m_editAgain;
    CButtonEx m_btnOK;
    CStaticEx m_labelNew, m_labelAgain, m_labelCloud;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    // What the dialog does with the reset's answer.
    void ShowResetAnswer(uint32_t answer);
    void OnTimer(UINT_PTR id);
    void OnNewChange();
    void OnAgainChange();

    DECLARE_MESSAGE_MAP()
};

class CDialog_ResetPassword_3 : public CAccountFormDialog {
public:
    CDialog_ResetPassword_3();

    CButtonEx m_btnOK;
    CStaticEx m_staticText;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};
