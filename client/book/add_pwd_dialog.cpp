/*
 * Takes a password for a book entry, either typed or generated from the chosen character sets and
 * length, then sends the entry and the password to the token on its sequence and waits while the
 * token asks for its key. OnNext posts the token calls through m_tasks, and OnSent decides what
 * follows: a message, a refusal, or a 200 ms poll timer. Each tick of that timer posts at most one
 * dev_getResponse, and OnPolled ends the wait. While m_bSending or m_bPolling is set, Next is
 * ignored and leaving keys are swallowed. Cancel and destroy also end the token's wait through
 * EndTokenWait.
 */
#include "add_pwd_dialog.h"

#include <imm.h>

#include <memory>
#include <string>

#include "PrefstoreAPI.h"
#include "ansi_text_limit.h"
#include "book_colors.h"
#include "book_message.h"
#include "book_resource.h"
#include "key_wait.h"
#include "client_globals.h"
#include "popups/wait_msgbox.h"
#include "secret_text.h"
#include "text/code_page.h"

namespace {

// OnTimer acts only on this timer id and hands any other id to Default.
constexpr UINT_PTR kPollTimer = 1225;
// Two limits use this value: EM_LIMITTEXT caps the box in characters, and KeepWithinAnsiBytes caps
// it in ANSI bytes. The counter's literal "/32" matches it.
constexpr int kPasswordLimit = 32;
// Token answers checked by OnSent and OnPolled. A refusal for Chinese characters is looked for
// only in the answer to the password itself.
constexpr TOKEN_STATUS kChineseRefused = 0x64051083u;
// When either the entry call or the poll gives this answer, the dialog shows no message.
constexpr TOKEN_STATUS kCancelledOnToken = 0x64050035u;
constexpr TOKEN_STATUS kKeyTimedOut = 0x64050036u;

// Pairs a toggle button's id with its chosen and unchosen images. SetToggleImage looks entries up
// by id.
struct Toggle {
    UINT id;
    const wchar_t* chosen;
    const wchar_t* unchosen;
};
constexpr Toggle kToggles[] = {
    {IDC_ADD_PWD_DIGITS, L"RES\\getPassword_1_1.png", L"RES\\getPassword_1_2.png"},
    {IDC_ADD_PWD_LOWER, L"RES\\getPassword_2_1.png", L"RES\\getPassword_2_2.png"},
    {IDC_ADD_PWD_UPPER, L"RES\\getPassword_3_1.png", L"RES\\getPassword_3_2.png"},
    {IDC_ADD_PWD_SYMBOLS, L"RES\\getPassword_4_1.png", L"RES\\getPassword_4_2.png"},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_AddPwd, CDialogEx2)
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_ADD_PWD_NEXT, &CDialog_AddPwd::OnNext)
ON_BN_CLICKED(IDC_ADD_PWD_AGAIN, &CDialog_AddPwd::OnAgain)
ON_BN_CLICKED(IDC_ADD_PWD_SWITCH, &CDialog_AddPwd::OnSwitch)
ON_BN_CLICKED(IDC_ADD_PWD_DIGITS, &CDialog_AddPwd::OnDigits)
ON_BN_CLICKED(IDC_ADD_PWD_LOWER, &CDialog_AddPwd::OnLower)
ON_BN_CLICKED(IDC_ADD_PWD_UPPER, &CDialog_AddPwd::OnUpper)
ON_BN_CLICKED(IDC_ADD_PWD_SYMBOLS, &CDialog_AddPwd::OnSymbols)
ON_BN_CLICKED(IDC_ADD_PWD_GENERATE, &CDialog_AddPwd::OnGenerate)
ON_EN_CHANGE(IDC_ADD_PWD_EDIT, &CDialog_AddPwd::OnPasswordChange)
ON_BN_CLICKED(IDC_ADD_PWD_SKIP, &CDialog_AddPwd::OnCancel)
ON_BN_CLICKED(IDC_ADD_PWD_CANCEL, &CDialog_AddPwd::OnCancel)
ON_BN_CLICKED(IDC_ADD_PWD_CLOSE, &CDialog_AddPwd::OnCancel)
ON_MESSAGE(WM_HSCROLL, &CDialog_AddPwd::OnHScroll)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialog_AddPwd::CDialog_AddPwd(DeviceContext& device)
    : CDialogEx2(IDD_ADD_PWD), m_device(device), m_tasks(device.Runner()) {}

// The held password copies are wiped here as well as in OnDestroy, so they are cleared whenever
// the object goes.
CDialog_AddPwd::~CDialog_AddPwd() {
    WipeAll();
}

void CDialog_AddPwd::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_ADD_PWD_LENGTH, m_sliderLength);
    DDX_Control(dx, IDC_ADD_PWD_COUNTER, m_staticCounter);
    DDX_Control(dx, 1342, m_staticTitle);
    DDX_Control(dx, IDC_ADD_PWD_MIN, m_staticMin);
    DDX_Control(dx, IDC_ADD_PWD_MAX, m_staticMax);
    DDX_Control(dx, IDC_ADD_PWD_EDIT, m_editPassword);
    DDX_Control(dx, IDC_ADD_PWD_ON_TOKEN, m_staticOnToken);
    DDX_Control(dx, IDC_ADD_PWD_ANIMATION, m_animation);
    DDX_Control(dx, IDC_ADD_PWD_SWITCH, m_btnSwitch);
    DDX_Control(dx, IDC_ADD_PWD_DIGITS, m_btnDigits);
    DDX_Control(dx, IDC_ADD_PWD_LOWER, m_btnLower);
    DDX_Control(dx, IDC_ADD_PWD_UPPER, m_btnUpper);
    DDX_Control(dx, IDC_ADD_PWD_SYMBOLS, m_btnSymbols);
    DDX_Control(dx, IDC_ADD_PWD_GENERATE, m_btnGenerate);
    DDX_Control(dx, IDC_ADD_PWD_SKIP, m_btnSkip);
    DDX_Control(dx, IDC_ADD_PWD_CANCEL, m_btnCancel);
    DDX_Control(dx, IDC_ADD_PWD_NEXT, m_btnNext);
    DDX_Control(dx, IDC_ADD_PWD_AGAIN, m_btnAgain);
    DDX_Control(dx, IDC_ADD_PWD_CLOSE, m_btnClose);
}

// The start state is digits, lower and upper chosen, symbols not, and the length at its minimum.
// Skip or Cancel is shown depending on m_bCanSkip, and Next stays disabled until OnPasswordChange
// sees at least 3.
BOOL CDialog_AddPwd::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    // The title is drawn by its own control, so it takes the band's white title font itself.
    m_staticTitle.SetTextFont(L"微软雅黑", 12, RGB(255, 255, 255));
    m_btnSwitch.SetImage(PrefstoreAPI::res_path(L"RES\\safeKeyBoard.png").c_str(), 4, nullptr, 0, 0);
    m_bDigits = m_bLower = m_bUpper = 1;
    m_bSymbols = 0;
    // Every image except the symbols one is shown as chosen, which matches the flags set just
    // above.
    for (const Toggle& t : kToggles) SetToggleImage(t.id, t.id != IDC_ADD_PWD_SYMBOLS);
    m_staticOnToken.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, g_clientSetting.textColor);
    m_pictureToken.Create(PrefstoreAPI::res_path(L"RES\\Q9_NQL.png").c_str(), WS_CHILD | SS_BITMAP,
                          CRect(95, 138, 395, 238), this);
    // The animation is loaded now but stays hidden until OnSent starts polling.
    if (m_animation.Load(PrefstoreAPI::res_path(L"RES\\ClickOK.gif").c_str())) m_animation.Draw();
    m_animation.ShowWindow(SW_HIDE);

    m_btnSkip.ShowWindow(m_bCanSkip ? SW_SHOW : SW_HIDE);
    m_btnCancel.ShowWindow(m_bCanSkip ? SW_HIDE : SW_SHOW);
    m_staticTitle.SetWindowText(m_strCaption);

    m_nLength = book::kMinPasswordLength;
    m_sliderLength.SetRange(book::kMinPasswordLength, book::kMaxPasswordLength, TRUE);
    m_sliderLength.SetPos(m_nLength);

    // No input method in the password box: the token takes no Chinese characters.
    ::ImmAssociateContext(m_editPassword.GetSafeHwnd(), nullptr);
    // This caps characters only. ANSI bytes are capped in OnPasswordChange.
    m_editPassword.SendMessage(EM_LIMITTEXT, kPasswordLimit);
    m_btnNext.EnableWindow(FALSE);
    return TRUE;
}

// Finds the id in kToggles and maps it to its member button. Any id that is not digits, lower or
// upper falls through to m_btnSymbols.
void CDialog_AddPwd::SetToggleImage(UINT id, bool chosen) {
    for (const Toggle& t : kToggles) {
        if (t.id != id) continue;
        CImgButton* owned = id == IDC_ADD_PWD_DIGITS  ? &m_btnDigits
                            : id == IDC_ADD_PWD_LOWER ? &m_btnLower
                            : id == IDC_ADD_PWD_UPPER ? &m_btnUpper
                                                      : &m_btnSymbols;
        owned->SetImage(PrefstoreAPI::res_path(chosen ? t.chosen : t.unchosen).c_str(), 4, nullptr, 0, 0);
    }
}

// n, the count KeepWithinAnsiBytes returns after holding the box within 32 bytes, drives both the
// counter and Next. For example, n of 2 shows "2/32" and leaves Next disabled, while 3 enables it.
void CDialog_AddPwd::OnPasswordChange() {
    const int n = KeepWithinAnsiBytes(m_editPassword, m_strLastPassword, kPasswordLimit);
    CString counter;
    counter.Format(L"%d/32", n);
    m_staticCounter.SetWindowText(counter);
    m_btnNext.EnableWindow(n >= 3);
}

void CDialog_AddPwd::ShowGenerator(bool show) {
    const int mode = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w : {static_cast<CWnd*>(&m_btnDigits), static_cast<CWnd*>(&m_btnLower),
                    static_cast<CWnd*>(&m_btnUpper), static_cast<CWnd*>(&m_btnSymbols),
                    static_cast<CWnd*>(&m_btnGenerate), static_cast<CWnd*>(&m_sliderLength),
                    static_cast<CWnd*>(&m_staticMin), static_cast<CWnd*>(&m_staticMax)})
        w->ShowWindow(mode);
}

// The generated text sits only in a SecretText local. The box is wiped before the new text is put
// in.
void CDialog_AddPwd::Generate(book::CharacterSets sets, int length) {
    book::SecretText<std::wstring> password;
    password.value = book::GeneratePassword(sets, length);
    book::WipeEdit(m_editPassword);
    m_editPassword.SetWindowText(password.value.c_str());
}

// m_bTypeMode 1 means typing. Switching to the generator shows its controls and fills the box at
// once. Switching back to typing wipes the box.
void CDialog_AddPwd::OnSwitch() {
    if (m_bTypeMode) {
        ShowGenerator(true);
        m_btnSwitch.SetImage(PrefstoreAPI::res_path(L"RES\\NotKeyBoard.png").c_str(), 4, nullptr, 0, 0);
        m_bTypeMode = 0;
        // What the toggles and the scale show is what is generated.
        Generate({m_bDigits != 0, m_bLower != 0, m_bUpper != 0, m_bSymbols != 0}, m_nLength);
    } else {
        ShowGenerator(false);
        m_btnSwitch.SetImage(PrefstoreAPI::res_path(L"RES\\safeKeyBoard.png").c_str(), 4, nullptr, 0, 0);
        m_bTypeMode = 1;
        book::WipeEdit(m_editPassword);
    }
}

// Flips one flag and its image. With all four clear, Generate and Next are disabled. Turning one
// on re-enables Generate, and also Next unless it was symbols. Turning one off while others remain
// on changes neither button.
void CDialog_AddPwd::OnToggle(UINT id) {
    int& flag = id == IDC_ADD_PWD_DIGITS  ? m_bDigits
                : id == IDC_ADD_PWD_LOWER ? m_bLower
                : id == IDC_ADD_PWD_UPPER ? m_bUpper
                                          : m_bSymbols;
    flag = flag ? 0 : 1;
    SetToggleImage(id, flag != 0);
    if (!m_bDigits && !m_bLower && !m_bUpper && !m_bSymbols) {
        m_btnGenerate.EnableWindow(FALSE);
        m_btnNext.EnableWindow(FALSE);
    } else if (flag) {
        m_btnGenerate.EnableWindow(TRUE);
        if (id != IDC_ADD_PWD_SYMBOLS) m_btnNext.EnableWindow(TRUE);
    }
}

void CDialog_AddPwd::OnGenerate() {
    Generate({m_bDigits != 0, m_bLower != 0, m_bUpper != 0, m_bSymbols != 0}, m_nLength);
}

// Only records the length. The box is not regenerated until Generate runs next.
LRESULT CDialog_AddPwd::OnHScroll(WPARAM, LPARAM) {
    m_nLength = m_sliderLength.GetPos();
    return 0;
}

INT_PTR CDialog_AddPwd::Message(const CString& text, const CString& title, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, title, type, icon);
}

// A failure the token answered instead of waiting (no token, say) is named with its code, and the
// entry face stays: there is no wait to show, and nothing timed out.
void CDialog_AddPwd::ReportFailure(TOKEN_STATUS status) {
    // The status is shown as eight hex digits. For example, 0x1 appears as 0x00000001.
    CString text;
    text.Format(L"发送密码失败。\r\n错误代码：0x%08X", static_cast<unsigned>(status));
    Message(text, L"提示", 0x30, 0x30);
}

// Ignored while a send or a poll is under way.
void CDialog_AddPwd::OnNext() {
    if (m_bSending || m_bPolling) return;
    m_editPassword.GetWindowText(m_strPassword);
    // The ANSI password is shared with the task, so it lives as long as the task does, even after
    // the dialog.
    auto narrow = std::make_shared<book::SecretText<std::string>>();
    narrow->value = nqx::text::WideToAnsi(m_strPassword.GetString());
    // The item and its password go to the token on its sequence; the dialog answers meanwhile.
    struct Sent {
        TOKEN_STATUS opened = TOKEN_STATUS_OK, sent = TOKEN_STATUS_OK;
    };
    DeviceContext* device = &m_device;
    m_bSending = true;
    m_btnNext.EnableWindow(FALSE);
    // The task captures the device pointer and its own ANSI copies of the title, text and account,
    // but never this. The reply comes back through m_tasks.
    m_tasks.PostTaskAndReplyWithResult<Sent>(
        [device, narrow, title = nqx::text::WideToAnsi(m_strTitle.GetString()),
         text = nqx::text::WideToAnsi(m_strText.GetString()),
         account = nqx::text::WideToAnsi(m_strAccount.GetString()), catalog = m_nCatalogId] {
            Sent result;
            result.opened = dev_updateSecurityBook(device->Handle(), title.c_str(), text.c_str(),
                                                   account.c_str(), "", catalog, nullptr, 1, 0);
            // The password is sent only after the entry call answers WAIT_KEY. Otherwise sent
            // stays OK, and OnSent acts on opened alone.
            if (result.opened != TOKEN_STATUS_WAIT_KEY) return result;
            result.sent = dev_sendInput(device->Handle(), narrow->value.data(),
                                        static_cast<uint32_t>(narrow->value.size()));
            // A password the token refused leaves no wait behind.
            if (result.sent != TOKEN_STATUS_OK && result.sent != TOKEN_STATUS_WAIT_KEY)
                dev_exitExclusiveMode(device->Handle());
            return result;
        },
        [this](Sent result) { OnSent(result.opened, result.sent); });
}

// m_nLastStatus records the opened status first and is replaced by sent once opened was WAIT_KEY.
// Any return before the timer starts leaves the entry face up with Next enabled.
void CDialog_AddPwd::OnSent(TOKEN_STATUS opened, TOKEN_STATUS sent) {
    m_bSending = false;
    m_btnNext.EnableWindow(TRUE);
    m_nLastStatus = opened;
    if (opened == kCancelledOnToken) return;
    if (opened != TOKEN_STATUS_WAIT_KEY) {
        ReportFailure(opened);
        return;
    }
    m_nLastStatus = sent;
    if (sent == kChineseRefused) {
        Message(L"密码不能包含中文字符，请重新输入", L"提示", 0x30, 0x30);
        return;
    }
    if (sent != TOKEN_STATUS_OK && sent != TOKEN_STATUS_WAIT_KEY) {
        ReportFailure(sent);
        return;
    }
    // From here the token is waiting for its key. The box copy is wiped, and the waiting face
    // replaces the entry face.
    SetTimer(kPollTimer, 200, nullptr);
    m_bPolling = true;
    m_animation.ShowWindow(SW_SHOW);
    book::Wipe(m_strPassword);
    ShowWaitingFace();
}

// The typing face's box with its label, counter, switch and next.
void CDialog_AddPwd::ShowEntry(bool show) {
    const int mode = show ? SW_SHOW : SW_HIDE;
    for (CWnd* w : {static_cast<CWnd*>(&m_editPassword), static_cast<CWnd*>(&m_btnSwitch),
                    static_cast<CWnd*>(&m_staticCounter), static_cast<CWnd*>(&m_btnNext)})
        w->ShowWindow(mode);
    if (CWnd* label = GetDlgItem(IDC_ADD_PWD_LABEL)) label->ShowWindow(mode);
}

void CDialog_AddPwd::ShowWaitingFace() {
    ShowGenerator(false);
    ShowEntry(false);
    m_staticOnToken.ShowWindow(SW_SHOW);
    m_pictureToken.ShowWindow(SW_SHOW);
    m_btnAgain.ShowWindow(SW_SHOW);
    Invalidate();
}

void CDialog_AddPwd::ShowEntryFace() {
    m_btnSkip.ShowWindow(m_bCanSkip ? SW_SHOW : SW_HIDE);
    m_btnCancel.ShowWindow(m_bCanSkip ? SW_HIDE : SW_SHOW);
    ShowEntry(true);
    m_staticOnToken.ShowWindow(SW_HIDE);
    m_pictureToken.ShowWindow(SW_HIDE);
    m_animation.ShowWindow(SW_HIDE);
    m_btnAgain.ShowWindow(SW_HIDE);
    ShowGenerator(!m_bTypeMode);
    Invalidate();
}

// Stops the timer and clears both flags. Dropping m_tasks' pending work means a late poll reply
// never reaches OnPolled.
void CDialog_AddPwd::EndTokenWait() {
    KillTimer(kPollTimer);
    m_bPolling = false;
    m_bSending = false;
    m_tasks.DropPending();  // a poll's answer on its way is no longer wanted
    // Behind whatever was sent, and straight onto the sequence: the window's tasks are dropped again
    // when it goes, and a wait the token is still in must be ended there all the same.
    DeviceContext* device = &m_device;
    // Posted to the runner itself, not to m_tasks, so that OnDestroy's DropPending cannot discard
    // it.
    m_device.Runner().Post([device] { EndPendingKeyWait(device->Handle()); });
}

void CDialog_AddPwd::OnAgain() {
    EndTokenWait();
    ShowEntryFace();
}

// m_tasks.Busy skips a tick while one dev_getResponse is still out, so polls never pile up.
void CDialog_AddPwd::OnTimer(UINT_PTR id) {
    if (id != kPollTimer) {
        Default();
        return;
    }
    // One question at a time, on the token's sequence.
    if (!m_bPolling || m_tasks.Busy()) return;
    DeviceContext* device = &m_device;
    m_tasks.PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [device] { return dev_getResponse(device->Handle(), nullptr, 0, 0, 0); },
        [this](TOKEN_STATUS status) { OnPolled(status); });
}

// The m_bPolling check discards a reply that arrives after EndTokenWait. WAIT_KEY keeps the timer
// running.
void CDialog_AddPwd::OnPolled(TOKEN_STATUS status) {
    if (!m_bPolling) return;
    m_nLastStatus = status;
    if (status == TOKEN_STATUS_WAIT_KEY) return;
    KillTimer(kPollTimer);
    m_bPolling = false;
    // OK closes the dialog.
    if (status == TOKEN_STATUS_OK) {
        EndDialog(IDCANCEL);
        return;
    }
    if (status == kKeyTimedOut) {
        Message(L"按键超时", L"提示", 0x30, 0x30);
    } else if (status != kCancelledOnToken) {
        // The wait itself failed (the token went, say): polling on would never end.
        ReportFailure(status);
    }
    // OnAgain also posts EndPendingKeyWait before restoring the entry face.
    OnAgain();
}

// Closing always goes through EndTokenWait first when a send or a wait is live.
void CDialog_AddPwd::OnCancel() {
    // A wait left running would keep the token showing the password.
    if (m_bPolling || m_bSending) EndTokenWait();
    EndDialog(IDCANCEL);
}

BOOL CDialog_AddPwd::PreTranslateMessage(MSG* msg) {
    // While a send or a wait is live, keys that IsLeavingKey accepts are dropped. The dialog then
    // closes only through a button that runs OnCancel.
    if ((m_bPolling || m_bSending) && popups::IsLeavingKey(msg->message, msg->wParam)) return TRUE;
    return CDialogEx2::PreTranslateMessage(msg);
}

void CDialog_AddPwd::WipeAll() {
    book::Wipe(m_strPassword);
    book::Wipe(m_strLastPassword);
}

// The wait is ended first and pending replies dropped even when idle, so none arrive at a
// destroyed window. Only then are the box and the copies wiped.
void CDialog_AddPwd::OnDestroy() {
    if (m_bPolling || m_bSending) EndTokenWait();
    m_tasks.DropPending();
    book::WipeEdit(m_editPassword);
    WipeAll();
    CDialogEx2::OnDestroy();
}
