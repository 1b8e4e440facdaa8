/*
 * Edits one secure note and saves it to the token through the key-press wait dialog. A
 * NoteEditorKind table supplies the control identifiers, the three failure status codes and the
 * two generation switches, and every method reaches its controls through that table. OnInitDialog
 * sets up new or edit mode. Typing runs from OnWndMsg into OnFieldChange, which keeps the byte
 * counters and the last text that fitted. OnOK validates, logs in, hands the fields to
 * CDlgWaitPressKey and maps its status to a message.
 */
#include "note_editor.h"

#include "PrefstoreAPI.h"
#include "ansi_text_limit.h"
#include "book_colors.h"
#include "book_message.h"
#include "book_resource.h"
#include "client_globals.h"
#include "ensure_device_login.h"
#include "wait_press_key.h"

namespace {

// First generation: a token-only check box, a message box beside each input hint, and its own
// failure message type.
constexpr NoteEditorKind kFirstGeneration{IDD_NEW_NOTE, 1313,        1318,        1319, 1216,
                                          1202,         1339,        1320,        1428, 1425,
                                          0x64056802u,  0x64056803u, 0x64056804u, true, 0x30};
// Second generation: no token-only box (0), input errors shown only in the hints.
constexpr NoteEditorKind kSecondGeneration{IDD_NOTE_7740, 1515,        1516,        1521,  1513,
                                           1517,          1518,        1520,        1519,  0,
                                           0x640510A4u,   0x640510A5u, 0x640510A3u, false, 0x10};

constexpr wchar_t kTitlePlaceholder[] = L"请输入标题";
constexpr wchar_t kTextPlaceholder[] = L"请输入内容";
constexpr COLORREF kNoteRed = RGB(255, 51, 102);

// The text of an edit; its placeholder counts as empty.
CString Read(CWnd& edit, const wchar_t* placeholder) {
    CString text;
    edit.GetWindowText(text);
    return placeholder && text == placeholder ? CString() : text;
}

}  // namespace

CDialog_NewNote::CDialog_NewNote(DeviceContext& device) : CNoteEditor(kFirstGeneration, device) {}
CDialog_Note_7740::CDialog_Note_7740(DeviceContext& device) : CNoteEditor(kSecondGeneration, device) {}

CNoteEditor::CNoteEditor(const NoteEditorKind& kind, DeviceContext& device)
    : CDialogEx2(kind.templateId), kind_(kind), device_(device) {}

void CNoteEditor::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, kind_.titleEdit, m_editTitle);
    DDX_Control(dx, kind_.textEdit, m_editText);
    DDX_Control(dx, kind_.titleHint, m_staticTitleHint);
    DDX_Control(dx, kind_.textHint, m_staticTextHint);
    DDX_Control(dx, kind_.titleCounter, m_staticTitleCounter);
    DDX_Control(dx, kind_.textCounter, m_staticTextCounter);
    DDX_Control(dx, IDOK, m_btnSave);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, kind_.closeButton, m_btnClose);
    // The check box is exchanged only when the table names one; the second generation has 0 there.
    if (kind_.tokenOnlyBox) DDX_Check(dx, kind_.tokenOnlyBox, m_bCheck);
}

BOOL CNoteEditor::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    // Hints are red only in the second generation, where they are the sole error report; the first
    // generation pairs them with a message box.
    const COLORREF hint = kind_.messagesForInput ? g_clientSetting.textColor : kNoteRed;
    m_staticTitleHint.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, hint);
    m_staticTextHint.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, hint);
    m_staticTitleCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize,
                                     g_clientSetting.textColor);
    m_staticTextCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize,
                                    g_clientSetting.textColor);
    m_editTitle.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, RGB(0, 0, 0));
    m_editText.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, RGB(0, 0, 0));
    m_editTitle.m_strPlaceholder = kTitlePlaceholder;
    m_editText.m_strPlaceholder = kTextPlaceholder;
    m_editTitle.m_bPlaceholderMode = true;
    m_editText.m_bPlaceholderMode = true;
    if (m_bNew) {
        m_strCaption = L"新建密条";
        m_editTitle.SetWindowText(kTitlePlaceholder);
        m_editText.SetWindowText(kTextPlaceholder);
    } else {
        m_strCaption.Format(L"编辑 - %s", m_strTitle.GetString());
        m_editText.SetWindowText(m_strText);
        m_editTitle.SetWindowText(m_strTitle);
        m_strLastTitle = m_strTitle;
        m_strLastText = m_strText;
        m_staticTitleCounter.ShowWindow(SW_HIDE);
        GetDlgItem(kind_.titleMark)->ShowWindow(SW_HIDE);
        CString counter;
        counter.Format(L"%d/128", AnsiByteLength(m_strText));
        m_staticTextCounter.SetWindowText(counter);
        if (kind_.tokenOnlyBox) GetDlgItem(kind_.tokenOnlyBox)->ShowWindow(SW_HIDE);
        m_editTitle.SendMessage(EM_SETREADONLY, TRUE);  // a note's title cannot change
        m_editTitle.ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
    }
    // The caption goes on the title only: the window keeps the popups' text, by which the token's
    // removal closes every popup.
    GetDlgItem(1342)->SetWindowText(m_strCaption);
    m_staticTitleHint.ShowWindow(SW_HIDE);
    m_btnCancel.SetCancelColours();
    return TRUE;
}

BOOL CNoteEditor::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (id == kind_.titleEdit && code == EN_CHANGE) {
            OnTitleChange();
            return TRUE;
        }
        if (id == kind_.textEdit && code == EN_CHANGE) {
            OnTextChange();
            return TRUE;
        }
        // Leaving the title shows its hint when the byte length is outside 4 to 14, the range
        // Validate enforces; a 3-byte title shows it, a 4-byte one hides it.
        if (id == kind_.titleEdit && code == EN_KILLFOCUS) {
            const int n = AnsiByteLength(Read(m_editTitle, kTitlePlaceholder));
            m_staticTitleHint.ShowWindow(n < 4 || n > 14 ? SW_SHOW : SW_HIDE);
            return TRUE;
        }
        // The image close button takes the same path as Cancel.
        if (id == kind_.closeButton && code == BN_CLICKED) {
            OnCancel();
            return TRUE;
        }
    }
    return CDialogEx2::OnWndMsg(message, wParam, lParam, result);
}

// Typing in a field: the counter follows the byte length, red while it is short; a text above the
// limit is replaced by the last one that fitted.
void CNoteEditor::OnFieldChange(CEditEx& edit, const wchar_t* placeholder, CString& last, int limit,
                                CStaticEx& counter, CStaticEx& hint) {
    // EN_CHANGE can arrive before the counter is attached to its window; nothing is updated then.
    if (!::IsWindow(counter.GetSafeHwnd())) return;
    const CString text = Read(edit, placeholder);
    const int n = AnsiByteLength(text);
    // Above the limit the method returns at once, leaving the counter, the hint and `last` as they
    // were, so `last` is still the text that fitted; 15 bytes typed into the 14-byte title go back
    // to the 14-byte text.
    if (n > limit) {
        KeepWithinAnsiBytes(edit, last, limit);
        return;
    }
    last = text;
    CString shown;
    shown.Format(L"%d/%d", n, limit);
    counter.SetWindowText(shown);
    hint.ShowWindow(SW_HIDE);
    // Red at 3 bytes or fewer, below Validate's minimum of 4: "abc" shows 3/14 in red, "abcd"
    // shows 4/14 in the normal colour.
    counter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize,
                        n <= 3 ? kNoteRed : g_clientSetting.textColor);
}

void CNoteEditor::OnTitleChange() {
    OnFieldChange(m_editTitle, kTitlePlaceholder, m_strLastTitle, 14, m_staticTitleCounter,
                  m_staticTitleHint);
}

void CNoteEditor::OnTextChange() {
    // The content counts as typed: only the title's placeholder counts as empty while typing.
    OnFieldChange(m_editText, nullptr, m_strLastText, 128, m_staticTextCounter, m_staticTextHint);
}

INT_PTR CNoteEditor::Message(const CString& text, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, m_strCaption, type, icon);
}

bool CNoteEditor::EnsureLogin() {
    // Only the first generation asks for the power-on login; the second always passes.
    return !kind_.messagesForInput || EnsureDeviceLogin(device_, true);
}

bool CNoteEditor::Validate() {
    // The title is checked first, so one attempt shows at most one hint and one message.
    const int title = AnsiByteLength(Read(m_editTitle, kTitlePlaceholder));
    if (title < 4 || title > 14) {
        m_staticTitleHint.ShowWindow(SW_SHOW);
        if (kind_.messagesForInput) Message(L"标题请输入4-14个字符。", 0x30, 0x30);
        return false;
    }
    // Here the content's placeholder counts as empty, unlike while typing, so an untouched content
    // field fails with 0 bytes.
    const int text = AnsiByteLength(Read(m_editText, kTextPlaceholder));
    if (text < 4 || text > 128) {
        m_staticTextHint.ShowWindow(SW_SHOW);
        if (kind_.messagesForInput) Message(L"内容请输入4-128个字符。", 0x30, 0x30);
        return false;
    }
    return true;
}

void CNoteEditor::OnOK() {
    // A second-generation token may still wait for an earlier key press.
    if (!kind_.messagesForInput &&
        dev_getResponse(device_.Handle(), nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(device_.Handle());
    // UpdateData fills m_bCheck; each failing step leaves the dialog open without saving.
    if (!UpdateData(TRUE) || !Validate() || !EnsureLogin()) return;
    m_strTitle = Read(m_editTitle, kTitlePlaceholder);
    m_strText = Read(m_editText, kTextPlaceholder);
    // A checked box is stored as 2, an unchecked one as 0; without a box m_bTokenOnly keeps its
    // value.
    if (kind_.tokenOnlyBox) m_bTokenOnly = m_bCheck ? 2 : 0;

    CDlgWaitPressKey wait(device_);
    wait.m_nItemKind = 1;
    wait.m_strTitle = m_strTitle;
    wait.m_strText = m_strText;
    wait.m_bTokenOnly = m_bTokenOnly;
    // The wait dialog runs the add or update job named here; IDOK from it means the token stored
    // the note.
    wait.m_nCommand = m_bNew ? WM_JOB_ADD_NOTE : WM_JOB_UPDATE_NOTE;
    if (wait.DoModal() == IDOK) {
        Message(L"保存密条成功。", 0, 0);
        EndDialog(IDOK);
        return;
    }
    // Any other result carries the token's status; the three known codes come from the kind table
    // and differ between generations.
    const uint32_t status = wait.m_nResult;
    if (status == kind_.exists) {
        Message(book::WithCode(
                    L"保存密条失败。\r\n密条已存在，请修改密条标题后再次点击保存按钮。\r\n错误代码：0x%08X。",
                    status),
                kind_.failureType, 0x30);
    } else if (status == kind_.missing) {
        // The item is marked gone and the result set to Cancel before the message, so the caller
        // can tell a vanished note from a plain cancel.
        m_bItemExists = 0;
        EndDialog(IDCANCEL);
        Message(book::WithCode(L"保存密条失败。\r\n密条未找到。该密条可能已通过其他途径删除。\r\n点击确定后会"
                               L"返回列表并刷新。\r\n错误代码：0x%08X。",
                               status),
                kind_.failureType, 0x30);
    } else if (status == kind_.full) {
        Message(
            book::WithCode(
                L"保存密条失败。\r\n密条存储空间已满，请删除部分密条后再试。\r\n错误代码：0x%08X。", status),
            kind_.failureType, 0x30);
    } else {
        // Any unlisted status gets the generic failure text with its code.
        Message(book::WithCode(L"保存密条失败。\r\n错误代码：0x%08X", status), kind_.failureType, 0x30);
    }
}
