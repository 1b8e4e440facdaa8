/*
 * Runs the check-code step shared by sign-up and password reset. OnSend checks the account, asks
 * the cloud whether it exists, and lets the subclass's AccountRefusal decide whether a code for
 * the purpose goes out. OnOK has the cloud check the typed code. Each cloud call goes through
 * RunStep, whose query lambda captures only copies and whose answer lambda acts on the dialog;
 * StepRunning turns away a click while a call is open. The send button's countdown is driven by
 * kTimer and tied to the purpose's last-send time.
 */
#include "code_check_dialog.h"

#include "NQLComm.h"
#include "client_globals.h"

using namespace first_gen;

namespace {

// The only timer id here; OnTimer passes any other id on to Default.
constexpr UINT_PTR kTimer = 1;

}  // namespace

BEGIN_MESSAGE_MAP(CCodeCheckDialog, CAccountFormDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCodeCheckDialog::CCodeCheckDialog(const CodeCheckControls& controls, const char* purpose, uint32_t& lastSend,
                                   const wchar_t* accountPlaceholder)
    : CAccountFormDialog(controls.dialog, {controls.accountError, controls.codeError, controls.noConnection}),
      m_countdown{lastSend},
      controls_(controls),
      purpose_(purpose),
      accountPlaceholder_(accountPlaceholder) {}

void CCodeCheckDialog::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    const CodeCheckControls& c = controls_;
    BindControls(dx, {c.account, c.code, c.send, IDOK, c.accountError, c.codeError, c.noConnection},
                 {&m_editAccount, &m_editCode, &m_btnSend, &m_btnNext, &m_labelAccount, &m_labelCode,
                  &m_labelNoConnection});
}

BOOL CCodeCheckDialog::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editAccount, accountPlaceholder_);
    Placeholder(m_editCode, L"请输入校验码");
    for (CStaticEx* label : {&m_labelAccount, &m_labelCode, &m_labelNoConnection})
        LabelFont(*label, kLabelRed);
    // The countdown starts from the purpose's last-send time, so a dialog reopened during a wait
    // shows what is left of it rather than a free button.
    ResumeCountdown(m_btnSend, m_countdown, kTimer);
    PlainInput(m_editAccount, 50);
    PlainInput(m_editCode, 6);
    return TRUE;
}

bool CCodeCheckDialog::ReadAccount() {
    // Both checks live here so that OnSend and OnOK refuse the same input; an empty box gets its
    // own text before the format check runs.
    m_strAccount = TextWithout(m_editAccount);
    if (m_strAccount.IsEmpty()) {
        ShowLabel(m_labelAccount, L"请输入手机号或邮箱");
        return false;
    }
    if (!isValidPhoneNumber(m_strAccount.GetString()) && !isValideMail(m_strAccount.GetString())) {
        ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
        return false;
    }
    return true;
}

void CCodeCheckDialog::OnSend() {
    if (StepRunning()) return;
    HideAll({&m_labelAccount, &m_labelNoConnection});
    if (!ReadAccount()) return;
    const std::string account = Ansi(m_strAccount);
    // Decided once, so the answer lambda routes the account without reading the box again.
    const bool mobile = isValidPhoneNumber(m_strAccount.GetString()) != 0;
    RunStep<uint32_t>(
        {&m_btnSend}, [account] { return eCloud_checkAccountExist(account.c_str()); },
        [this, account, mobile](uint32_t exists) { OnAccountAnswer(account, mobile, exists); });
}

void CCodeCheckDialog::OnAccountAnswer(const std::string& account, bool mobile, uint32_t exists) {
    // No connection is handled before AccountRefusal, so a subclass never sees that answer.
    if (exists == NQLCOMM_CLOUD_NO_CONNECTION) {
        m_labelNoConnection.ShowWindow(SW_SHOW);
        return;
    }
    if (const wchar_t* refusal = AccountRefusal(exists, mobile)) return ShowLabel(m_labelAccount, refusal);
    // The account fills one of the two address slots and the other is left empty: a mobile number
    // such as 13800003101 goes in the second slot, an e-mail address in the first.
    SendCheckCode(mobile ? std::string() : account, mobile ? account : std::string(), purpose_, m_btnSend,
                  m_countdown, kTimer, true);
}

void CCodeCheckDialog::OnOK() {
    if (StepRunning()) return;
    HideAll({&m_labelAccount, &m_labelNoConnection, &m_labelCode});
    // The account is checked again, since it may have changed after the code was sent.
    if (!ReadAccount()) return;
    m_strCode = TextWithout(m_editCode);
    if (m_strCode.IsEmpty()) return ShowLabel(m_labelCode, L"请输入校验码");
    RunStep<uint32_t>(
        {&m_btnNext},
        [account = Ansi(m_strAccount), code = AnsiSecret(m_strCode), purpose = std::string(purpose_)] {
            return eCloud_checkCaptcha(account.c_str(), code->text.c_str(), purpose.c_str());
        },
        [this](uint32_t answer) { ShowCheckAnswer(answer); });
}

void CCodeCheckDialog::ShowCheckAnswer(uint32_t answer) {
    if (answer == NQLCOMM_CLOUD_OK) {
        // The account passed ReadAccount, so an account that is not a phone number is an e-mail
        // address.
        m_bEmail = isValidPhoneNumber(m_strAccount.GetString()) ? 0 : 1;
        EndDialog(IDOK);
    } else if (answer == NQLCOMM_CLOUD_WRONG_CODE) {
        ShowLabel(m_labelCode, L"校验码错误或已过期");
    } else if (answer == NQLCOMM_CLOUD_NO_CONNECTION) {
        m_labelNoConnection.ShowWindow(SW_SHOW);
    } else {
        // Only an accepted code leads on; any other answer is an error the user is told about.
        CodeMessage(m_hWnd, answer);
    }
}

void CCodeCheckDialog::OnTimer(UINT_PTR id) {
    if (id == kTimer)
        TickCountdown(m_btnSend, m_countdown, kTimer);
    else
        Default();
}

void CCodeCheckDialog::OnDestroy() {
    KillTimer(kTimer);
    CAccountFormDialog::OnDestroy();
}
