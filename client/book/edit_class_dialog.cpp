/*
 * Renames one category of the password book on the token. OnInitDialog shows m_strOldCatalog,
 * which must be set before the dialog opens, and keeps it as the start name. OnNameChange holds
 * the typed name within the byte limit and keeps the counter current. OnOK validates, runs the
 * power-on password check and hands the rename to a CDlgWaitPressKey job, then reports the token's
 * status. The user message and the login step go through Message and EnsureLogin, so tests can
 * replace them.
 */
#include "edit_class_dialog.h"

#include "ansi_text_limit.h"
#include "book_colors.h"
#include "book_message.h"
#include "book_resource.h"
#include "client_globals.h"
#include "ensure_device_login.h"
#include "wait_press_key.h"

namespace {

// Upper bound for a category name, in ANSI bytes as counted by AnsiByteLength. The counter text in
// SetCounter writes the same 14 by hand.
constexpr int kNameLimit = 14;
constexpr wchar_t kCaption[] = L"编辑分类";

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_EditClass, CDialogEx2)
ON_WM_CTLCOLOR()
ON_EN_CHANGE(IDC_EDIT_CLASS_NAME, &CDialog_EditClass::OnNameChange)
END_MESSAGE_MAP()

CDialog_EditClass::CDialog_EditClass(DeviceContext& device)
    : CDialogEx2(IDD_EDIT_CLASS), m_crCounter(g_clientSetting.textColor), m_device(device) {}

void CDialog_EditClass::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_EDIT_CLASS_NAME, m_editName);
    DDX_Control(dx, IDC_EDIT_CLASS_COUNTER, m_staticCounter);
    DDX_Control(dx, IDC_EDIT_CLASS_HINT, m_staticHint);
    DDX_Control(dx, IDC_EDIT_CLASS_HIDDEN, m_btnHidden);
    DDX_Control(dx, IDOK, m_btnSave);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDialog_EditClass::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    // m_strLastName is the last text that fitted, which KeepWithinAnsiBytes restores when typing
    // overflows. m_strStartCatalog lets Validate and OnOK tell a rename from an unchanged name.
    m_strLastName = m_strOldCatalog;
    m_strStartCatalog = m_strOldCatalog;
    m_editName.SetWindowText(m_strOldCatalog);
    SetCounter(AnsiByteLength(m_strOldCatalog));
    m_staticCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, m_crCounter);
    m_staticHint.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, book::kHintRed);
    m_btnCancel.SetCancelColours();
    return TRUE;
}

HBRUSH CDialog_EditClass::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    if (wnd && wnd->GetDlgCtrlID() == IDC_EDIT_CLASS_COUNTER) {
        dc->SetTextColor(m_crCounter);
        dc->SetBkMode(TRANSPARENT);
    } else if (wnd && wnd->GetDlgCtrlID() == IDC_EDIT_CLASS_HINT) {
        dc->SetTextColor(book::kHintRed);
        dc->SetBkMode(TRANSPARENT);
    }
    return brush;
}

void CDialog_EditClass::SetCounter(int length) {
    CString counter;
    counter.Format(L"%d/14", length);
    m_staticCounter.SetWindowText(counter);
}

void CDialog_EditClass::OnNameChange() {
    CString text;
    m_editName.GetWindowText(text);
    const int n = AnsiByteLength(text);
    // An overlong edit is undone to m_strLastName and the counter keeps its old value. Example:
    // with 14 bytes typed, one more key makes 15, and the box returns to the 14-byte text.
    if (n > kNameLimit) {
        KeepWithinAnsiBytes(m_editName, m_strLastName, kNameLimit);
        return;
    }
    m_strLastName = text;
    // The counter is red while the name is below the 4-byte minimum that Validate enforces, and an
    // empty box (0) counts as below it.
    m_crCounter = n <= 3 ? book::kHintRed : g_clientSetting.textColor;
    m_staticCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, m_crCounter);
    SetCounter(n);
    m_staticHint.ShowWindow(SW_HIDE);
}

INT_PTR CDialog_EditClass::Message(const CString& text, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, kCaption, type, icon);
}

bool CDialog_EditClass::EnsureLogin() {
    return EnsureDeviceLogin(m_device, true);
}

bool CDialog_EditClass::Validate() {
    m_editName.GetWindowText(m_strCatalog);
    const int n = AnsiByteLength(m_strCatalog);
    // Uses the same 4..14 range as the typing guard. The error shows both as the inline hint and
    // as a message box.
    if (n < 4 || n > kNameLimit) {
        m_staticHint.SetWindowText(L"分类名请输入4-14个字符");
        m_staticHint.ShowWindow(SW_SHOW);
        Message(L"分类名请输入4-14个字符", 0x30, 0x30);
        return false;
    }
    for (uint32_t i = 0; m_pCatalogs && i < m_nCatalogCount; ++i) {
        // Bounded by the field: a record from elsewhere may lack its terminator.
        const CString name(
            m_pCatalogs[i].szCatalog,
            static_cast<int>(wcsnlen(m_pCatalogs[i].szCatalog, std::size(m_pCatalogs[i].szCatalog))));
        // The start name is in the list but is not a clash. Any other listed name is refused.
        if (name == m_strCatalog && m_strCatalog != m_strStartCatalog) {
            m_staticHint.SetWindowText(L"保存失败与其他分类名称相同");
            m_staticHint.ShowWindow(SW_SHOW);
            Message(L"分类名已存在", 0x30, 0x30);
            return false;
        }
    }
    return true;
}

void CDialog_EditClass::OnOK() {
    if (!Validate() || !EnsureLogin()) return;
    // An unchanged name closes as cancelled without a token job, but only after validation and the
    // login check have run.
    if (m_strCatalog == m_strStartCatalog) {
        EndDialog(IDCANCEL);
        return;
    }
    CDlgWaitPressKey wait(m_device);
    wait.m_nCommand = WM_JOB_UPDATE_CATALOG;
    wait.m_strCatalog = m_strCatalog;
    wait.m_nCatalogId = m_nCatalogId;
    wait.m_strOldCatalog = m_strOldCatalog;
    wait.m_strFirmware = m_strFirmware;
    if (wait.DoModal() == IDOK) {
        Message(L"修改分类名称成功。", 0x30, 0x30);
        EndDialog(IDOK);
        return;
    }
    CString text;
    // On failure the status from the wait dialog picks the text. The case whose text reports the
    // category deleted also clears m_bItemExists. In every case the dialog then closes as
    // cancelled.
    switch (wait.m_nResult) {
        case 0x6405670Fu:
            m_bItemExists = 0;
            text = book::WithCode(
                L"修改分类名称失败。\r\n分类已被删除，点击确定后将重新刷新密码列表。\r\n错误代码：0x%08X。",
                wait.m_nResult);
            break;
        case 0x64056710u:
        case 0x640510A7u:  // the same refusal from a second-generation token
            text = book::WithCode(
                L"修改分类名称失败。\r\n分类名称已存在，请修改分类名称。\r\n错误代码：0x%08X。",
                wait.m_nResult);
            break;
        default:
            text = book::WithCode(L"修改分类名称失败。\r\n错误代码：0x%08X", wait.m_nResult);
            break;
    }
    Message(text, 0x30, 0x30);
    EndDialog(IDCANCEL);
}
