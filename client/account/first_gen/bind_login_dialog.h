// The first step of binding: the user logs in with his account, answering a picture captcha after
// repeated failures; from here he can also sign up or reset a forgotten password.
#pragma once

#include "account_form_dialog.h"

class CDialog_bind_login : public CAccountFormDialog {
public:
    CDialog_bind_login();
    ~CDialog_bind_login() override;

    CString m_strAccount;
    CString m_strPassword;  // the creator wipes it once the binding is done with it
    int m_bShowAgain = 0;
    int m_bPicCaptcha = 0;

    CEditEx m_editAccount, m_editPassword, m_editPicture;
    CImgButton m_btnPicture;
    CImage m_imgBackground;  // behind the captcha picture
    CStaticEx m_iconUser, m_iconKey;
    CStaticEx m_labelAccount, m_labelPassword, m_labelPicture, m_labelNoConnection;
    CButtonEx m_btnLogin;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { OnLogin(); }
    void OnLogin();
    void RefreshPicCaptcha();
    // What the dialog shows for the login's answer and failure count.
    void ShowLoginAnswer(uint32_t answer, uint32_t count);
    void OnSignUpLink(NMHDR*, LRESULT* result);
    void OnForgotPasswordLink(NMHDR*, LRESULT* result);
    void OnAccountChange() { m_labelAccount.ShowWindow(SW_HIDE); }
    void OnPasswordChange();

    DECLARE_MESSAGE_MAP()

private:
    void ShowPictureCaptcha();
    // The cloud's answer to whether the account exists; the login follows when it does.
    void OnAccountAnswer(uint32_t exists, const CString& picture);
    void Vanish();
};
