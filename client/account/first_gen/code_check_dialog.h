// The first step of the sign-up and of the password reset: the account (a mobile number or an
// e-mail address), a check code sent to it for the step's purpose with the resend countdown on the
// send button, and the code checked with the cloud. The two steps differ in the purpose, the
// account box's placeholder and which accounts may be sent a code.
#pragma once

#include <string>

#include "account_form_dialog.h"

// The controls of a check-code step, by id.
struct CodeCheckControls {
    UINT dialog;
    int account, code, send, accountError, codeError, noConnection;
};

class CCodeCheckDialog : public CAccountFormDialog {
public:
    CString m_strAccount;
    CString m_strCode;
    int m_bEmail = 0;
    first_gen::Countdown m_countdown;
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

protected:
    CCodeCheckDialog(const CodeCheckControls& controls, const char* purpose, uint32_t& lastSend,
                     const wchar_t* accountPlaceholder);
    // The account label's text when the cloud's answer to "does the account exist" forbids a code
    // for this purpose; null when the code may be sent.
    virtual const wchar_t* AccountRefusal(uint32_t exists, bool mobile) const = 0;

private:
    bool ReadAccount();
    // The cloud's answer to whether the account exists; the code is sent when the purpose allows.
    void OnAccountAnswer(const std::string& account, bool mobile, uint32_t exists);

    CodeCheckControls controls_;
    const char* purpose_;
    const wchar_t* accountPlaceholder_;
};
