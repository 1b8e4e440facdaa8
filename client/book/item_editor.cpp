/*
 * Creates or edits one password-book item through one class for two dialog templates. The
 * first-generation and second-generation dialogs differ in the ItemEditorKind that supplies their
 * template id, their control ids and the secondGeneration flag. OnWndMsg checks typing live: it
 * routes each edit's change notification to OnFieldChange with a Field describing that box's
 * limits, and focus loss to OnFocusLost. OK runs Validate, TakeCategory and a CDlgWaitPressKey
 * job, and FailFirstGeneration or FailSecondGeneration report refusals. A second-generation rename
 * is a later step, ChangeTitle, run on the device's task runner, and titleChanging_ keeps the
 * dialog from closing meanwhile.
 */
#include "item_editor.h"

#include <cwchar>
#include <iterator>
#include <string>

#include "PrefstoreAPI.h"
#include "ansi_text_limit.h"
#include "book_colors.h"
#include "book_lists.h"
#include "book_message.h"
#include "book_resource.h"
#include "client_globals.h"
#include "device_context.h"
#include "ensure_device_login.h"
#include "wait_press_key.h"
#include "text/code_page.h"

namespace {

// Template and control ids for the first-generation dialog, in the member order of ItemEditorKind.
// DoDataExchange and OnWndMsg reach the per-kind controls only through these.
constexpr ItemEditorKind kFirstGeneration{IDD_NEW_PASSWORD,
                                          1190,
                                          1331,
                                          1335,
                                          1191,
                                          1407,
                                          1195,
                                          1333,
                                          1336,
                                          1194,
                                          1332,
                                          1196,
                                          1210,
                                          1334,
                                          1213,
                                          1428,
                                          false};
// The same layout for the second-generation dialog, with the closing flag set to true.
constexpr ItemEditorKind kSecondGeneration{IDD_NEW_PASSWORD_7740,
                                           1477,
                                           1479,
                                           1500,
                                           1480,
                                           1496,
                                           1491,
                                           1481,
                                           1482,
                                           1483,
                                           1485,
                                           1486,
                                           1502,
                                           1487,
                                           1489,
                                           1498,
                                           true};

// Grey texts shown in empty boxes. Read treats a box holding exactly its placeholder as empty, so
// typing that very text yields an empty field.
constexpr wchar_t kTitlePlaceholder[] = L"请输入标题";
constexpr wchar_t kAccountPlaceholder[] = L"请输入账号名";
constexpr wchar_t kTextPlaceholder[] = L"请输入描述";
constexpr wchar_t kCatalogPlaceholder[] = L"请输入分类名";

// The range is inclusive at both ends. An empty range such as 1..0 never matches.
bool InRange(int n, int from, int to) {
    return n >= from && n <= to;
}

std::wstring CatalogName(const tagSECURITYBOOK_ITEM& r) {
    return book::FieldText(r.szCatalog);
}

}  // namespace

CDialog_NewPassword::CDialog_NewPassword(DeviceContext& device) : CItemEditor(kFirstGeneration, device) {}
CDialog_NewPassword_7740::CDialog_NewPassword_7740(DeviceContext& device)
    : CItemEditor(kSecondGeneration, device) {}

CItemEditor::CItemEditor(const ItemEditorKind& kind, DeviceContext& device)
    : CDialogEx2(kind.templateId), kind_(kind), device_(device) {}

void CItemEditor::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, kind_.titleEdit, m_editTitle);
    DDX_Control(dx, kind_.accountEdit, m_editAccount);
    DDX_Control(dx, kind_.textEdit, m_editText);
    DDX_Control(dx, kind_.newCatalogEdit, m_editNewCatalog);
    DDX_Control(dx, kind_.catalogList, m_listCatalog);
    DDX_Control(dx, kind_.titleCounter, m_staticTitleCounter);
    DDX_Control(dx, kind_.accountCounter, m_staticAccountCounter);
    DDX_Control(dx, kind_.textCounter, m_staticTextCounter);
    DDX_Control(dx, kind_.newCatalogCounter, m_staticNewCatalogCounter);
    DDX_Control(dx, kind_.titleHint, m_staticTitleHint);
    DDX_Control(dx, kind_.textHint, m_staticTextHint);
    DDX_Control(dx, kind_.newCatalogHint, m_staticNewCatalogHint);
    DDX_Control(dx, kind_.toggle, m_btnToggle);
    DDX_Control(dx, kind_.closeButton, m_btnClose);
    DDX_Control(dx, IDOK, m_btnSave);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

// Each Field bundles a box, its placeholder, the last text that fitted, its byte limit, its
// counter and the inclusive range in which the counter is red. The title is red from 0 to 3, the
// account never (1..0), and the text and new category from 1 to 3, so an empty optional field is
// not flagged.
CItemEditor::Field CItemEditor::TitleField() {
    return {&m_editTitle, kTitlePlaceholder, &m_strLastTitle, 14, &m_staticTitleCounter, 0, 3};
}
CItemEditor::Field CItemEditor::AccountField() {
    return {&m_editAccount, kAccountPlaceholder, &m_strLastAccount, 32, &m_staticAccountCounter, 1, 0};
}
CItemEditor::Field CItemEditor::TextField() {
    return {&m_editText, kTextPlaceholder, &m_strLastText, 128, &m_staticTextCounter, 1, 3};
}
CItemEditor::Field CItemEditor::NewCatalogField() {
    return {
        &m_editNewCatalog, kCatalogPlaceholder, &m_strLastNewCatalog, 14, &m_staticNewCatalogCounter, 1, 3};
}

CString CItemEditor::Read(CWnd& edit, const wchar_t* placeholder) {
    CString text;
    edit.GetWindowText(text);
    return text == placeholder ? CString() : text;
}

BOOL CItemEditor::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    for (CEditEx* edit : {&m_editTitle, &m_editAccount, &m_editText, &m_editNewCatalog})
        edit->SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, RGB(0, 0, 0));
    for (CStaticEx* counter :
         {&m_staticTitleCounter, &m_staticAccountCounter, &m_staticTextCounter, &m_staticNewCatalogCounter})
        counter->SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, g_clientSetting.textColor);
    for (CStaticEx* hint : {&m_staticTitleHint, &m_staticTextHint, &m_staticNewCatalogHint})
        hint->SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, book::kHintRed);
    m_editTitle.m_strPlaceholder = kTitlePlaceholder;
    m_editAccount.m_strPlaceholder = kAccountPlaceholder;
    m_editText.m_strPlaceholder = kTextPlaceholder;
    m_editNewCatalog.m_strPlaceholder = kCatalogPlaceholder;
    // Without placeholder mode the grey text stays when the box gets the focus and becomes data.
    for (CEditEx* edit : {&m_editTitle, &m_editAccount, &m_editText, &m_editNewCatalog})
        edit->m_bPlaceholderMode = true;
    m_btnToggle.SetImage(PrefstoreAPI::res_path(L"RES\\newCataName_p.png").c_str(), 4, nullptr, 0, 0);
    m_staticNewCatalogCounter.ShowWindow(SW_HIDE);
    m_editNewCatalog.SetWindowText(kCatalogPlaceholder);

    // A new item starts with placeholders in every box. An existing one is filled from m_strTitle,
    // m_strAccount and m_strText, which must be set before the dialog opens. Their last-fitting
    // copies are seeded too, so an overflowing first edit has something to restore.
    if (m_bNew) {
        m_strCaption = L"新建密码";
        m_btnToggle.ShowWindow(SW_SHOW);
        m_editTitle.SetWindowText(kTitlePlaceholder);
        m_editAccount.SetWindowText(kAccountPlaceholder);
        m_editText.SetWindowText(kTextPlaceholder);
    } else {
        m_strCaption.Format(L"编辑 - %s", m_strTitle.GetString());
        GetDlgItem(kind_.titleMark)->ShowWindow(SW_HIDE);
        m_editTitle.SetWindowText(m_strTitle);
        m_editAccount.SetWindowText(m_strAccount);
        m_editText.SetWindowText(m_strText);
        m_strLastTitle = m_strTitle;
        m_strLastAccount = m_strAccount;
        m_strLastText = m_strText;
        m_btnToggle.ShowWindow(SW_SHOW);
        if (kind_.secondGeneration) {
            // Kept so that the save can find the item under its stored title; a changed title is
            // applied afterwards by ChangeTitle.
            m_strOldTitle = m_strTitle;
        } else {
            // The title of a saved first-generation item cannot change.
            CRect title;
            m_editTitle.GetWindowRect(&title);
            CRect mark;
            GetDlgItem(kind_.titleMark)->GetWindowRect(&mark);
            ScreenToClient(&title);
            ScreenToClient(&mark);
            // The read-only title loses its border and moves up to the mark's row, two pixels
            // further left, with its size unchanged.
            m_editTitle.SetWindowPos(nullptr, title.left - 2, mark.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            m_editTitle.SendMessage(EM_SETREADONLY, TRUE);
            m_editTitle.ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
            m_staticTitleCounter.ShowWindow(SW_HIDE);
            // The item titled book::kCloudTitle is locked further: its text, category list and
            // category toggle cannot be used.
            if (m_strTitle == book::kCloudTitle) {
                m_editText.SendMessage(EM_SETREADONLY, TRUE);
                m_editText.ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
                m_editText.ModifyStyle(WS_VSCROLL | WS_HSCROLL, 0, SWP_FRAMECHANGED);
                m_listCatalog.EnableWindow(FALSE);
                m_staticNewCatalogCounter.ShowWindow(SW_HIDE);
                m_staticTextCounter.ShowWindow(SW_HIDE);
                m_btnToggle.ShowWindow(SW_HIDE);
            }
        }
        // A multi-line edit sends no change notification when its text is set.
        CString counter;
        counter.Format(L"%d/128", AnsiByteLength(m_strText));
        m_staticTextCounter.SetWindowText(counter);
        if (kind_.secondGeneration) {
            counter.Format(L"%d/14", AnsiByteLength(m_strTitle));
            m_staticTitleCounter.SetWindowText(counter);
            counter.Format(L"%d/32", AnsiByteLength(m_strAccount));
            m_staticAccountCounter.SetWindowText(counter);
        }
    }
    // The caption goes on the title only: the window keeps the popups' text, by which the token's
    // removal closes every popup.
    GetDlgItem(1342)->SetWindowText(m_strCaption);
    InitCatalogList();
    m_btnCancel.SetCancelColours();
    m_btnSave.SetFocus();
    // Returning FALSE tells the dialog manager that focus was set here, so Save keeps it.
    // Returning TRUE lets the manager move focus to the first tab-stop control.
    return kind_.secondGeneration ? TRUE : FALSE;
}

// Selects the entry named exactly like the item's category, and no other. The list's own prefix
// selection would pick "workshop" for an item in "work" when it comes first, or "work" for an item
// in "wor" that is not listed, and the save would move the item into a neighbour's category.
// Without an exact entry nothing is selected: the first generation's token decides, the second
// stores the default category put first for this.
static void SelectCatalogEntry(CComboBox& list, const CString& name) {
    // CB_FINDSTRINGEXACT searches the whole list from the start, ignoring case, and returns CB_ERR
    // when nothing matches. SetCurSel takes that value as clearing the selection.
    list.SetCurSel(static_cast<int>(list.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(name.GetString()))));
}

void CItemEditor::InitCatalogList() {
    const tagSECURITYBOOK_ITEM* catalogs = m_pCatalogs;
    // A null list is treated like an empty one, whatever the count says.
    const uint32_t count = catalogs ? m_nCatalogCount : 0;
    if (!kind_.secondGeneration) {
        if (count == 0) {
            // No category yet: only the default one, and no new category can be made.
            const int index = m_listCatalog.InsertString(0, book::kDefaultCatalog);
            m_listCatalog.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), 0);
            m_listCatalog.SetCurSel(index);
            m_listCatalog.EnableWindow(FALSE);
            m_staticNewCatalogCounter.ShowWindow(SW_HIDE);
            m_btnToggle.ShowWindow(SW_HIDE);
            m_btnToggle.EnableWindow(FALSE);
            return;
        }
        // Each entry's item data is its category identifier, which TakeCategory reads back. New
        // identifiers start above 10000. Example: with ids 10001 and 10003 the next is 10004, and
        // with only id 7 it is 10001.
        uint32_t largest = 10000;
        for (uint32_t i = 0; i < count; ++i) {
            const int index =
                m_listCatalog.InsertString(static_cast<int>(i), CatalogName(catalogs[i]).c_str());
            m_listCatalog.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index),
                                      static_cast<LPARAM>(catalogs[i].nCatalogId));
            largest = std::max(largest, static_cast<uint32_t>(catalogs[i].nCatalogId));
        }
        m_nNextCatalogId = static_cast<int32_t>(largest + 1);
        SelectCatalogEntry(m_listCatalog, m_strCatalog);
        return;
    }
    // The second generation lists names only. When the item's category is not among them, the
    // default category is inserted first and preset as the chosen name, so an unselected list
    // still saves a category.
    bool listed = false;
    for (uint32_t i = 0; i < count; ++i)
        listed = listed || CatalogName(catalogs[i]) == m_strCatalog.GetString();
    int next = 0;
    if (!listed) {
        m_listCatalog.InsertString(next++, book::kDefaultCatalog);
        book::SetField(m_szChosenCatalog, book::kDefaultCatalog);
    }
    for (uint32_t i = 0; i < count; ++i) m_listCatalog.InsertString(next++, CatalogName(catalogs[i]).c_str());
    SelectCatalogEntry(m_listCatalog, m_strCatalog);
}

// The control ids differ per kind, so notifications are matched against kind_ here rather than in
// a static message map. Anything unmatched goes to the base class.
BOOL CItemEditor::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE) {
            if (id == kind_.titleEdit) return OnFieldChange(TitleField()), TRUE;
            if (id == kind_.accountEdit) return OnFieldChange(AccountField()), TRUE;
            if (id == kind_.textEdit) return OnFieldChange(TextField()), TRUE;
            if (id == kind_.newCatalogEdit) return OnFieldChange(NewCatalogField()), TRUE;
        }
        if (code == EN_SETFOCUS && id == kind_.titleEdit) {
            m_staticTitleHint.ShowWindow(SW_HIDE);
            return TRUE;
        }
        if (code == EN_KILLFOCUS &&
            (id == kind_.titleEdit || id == kind_.textEdit || id == kind_.newCatalogEdit)) {
            OnFocusLost(id);
            return TRUE;
        }
        if (code == BN_CLICKED && id == kind_.toggle) {
            OnToggle();
            return TRUE;
        }
        if (code == BN_CLICKED && id == kind_.closeButton) {
            OnCancel();
            return TRUE;
        }
    }
    return CDialogEx2::OnWndMsg(message, wParam, lParam, result);
}

// Typing: the counter follows the byte length and turns red in the field's short range; a text
// above the limit is replaced by the last one that fitted.
void CItemEditor::OnFieldChange(const Field& field) {
    // A change can arrive before the counter control exists, and then nothing is updated.
    if (!::IsWindow(field.counter->GetSafeHwnd())) return;
    const CString text = Read(*field.edit, field.placeholder);
    const int n = AnsiByteLength(text);
    // Over the limit, the box rolls back to the last text that fitted and the counter keeps its
    // old value. Example: the account limit is 32, so a 33rd byte restores the 32-byte text.
    if (n > field.limit) {
        KeepWithinAnsiBytes(*field.edit, *field.last, field.limit);
        return;
    }
    *field.last = text;
    CString shown;
    shown.Format(L"%d/%d", n, field.limit);
    field.counter->SetWindowText(shown);
    // Editing a field hides its error hint. The account box has no hint.
    if (field.edit == &m_editTitle) m_staticTitleHint.ShowWindow(SW_HIDE);
    if (field.edit == &m_editText) m_staticTextHint.ShowWindow(SW_HIDE);
    if (field.edit == &m_editNewCatalog) m_staticNewCatalogHint.ShowWindow(SW_HIDE);
    field.counter->SetTextFont(
        L"微软雅黑", g_clientSetting.secondaryFontSize,
        InRange(n, field.redFrom, field.redTo) ? book::kHintRed : g_clientSetting.textColor);
}

void CItemEditor::OnFocusLost(int id) {
    // Focus loss shows a hint for an out-of-range value. The title needs 4..14 bytes, with empty
    // counting as wrong. The text is optional, so only 1..3 bytes or more than 128 is flagged.
    if (id == kind_.titleEdit) {
        const int n = AnsiByteLength(Read(m_editTitle, kTitlePlaceholder));
        m_staticTitleHint.ShowWindow(InRange(n, 4, 14) ? SW_HIDE : SW_SHOW);
    } else if (id == kind_.textEdit) {
        const int n = AnsiByteLength(Read(m_editText, kTextPlaceholder));
        m_staticTextHint.ShowWindow(InRange(n, 1, 3) || n > 128 ? SW_SHOW : SW_HIDE);
    } else {
        // Reached only for the new-category box, the last id that OnWndMsg sends here. It uses the
        // same 4..14 rule as the title.
        const int n = AnsiByteLength(Read(m_editNewCatalog, kCatalogPlaceholder));
        m_staticNewCatalogHint.ShowWindow(InRange(n, 4, 14) ? SW_HIDE : SW_SHOW);
    }
}

void CItemEditor::OnToggle() {
    // m_bNewCatalog records whether the list or the new-name box is in use, and Validate and
    // TakeCategory read it. Switching back hides the new-name hint but keeps the typed text.
    if (!m_bNewCatalog) {
        m_editNewCatalog.ShowWindow(SW_SHOW);
        m_editNewCatalog.SetFocus();
        m_listCatalog.ShowWindow(SW_HIDE);
        m_btnToggle.SetImage(PrefstoreAPI::res_path(L"RES\\newCataName_m.png").c_str(), 4, nullptr, 0, 0);
        m_staticNewCatalogCounter.ShowWindow(SW_SHOW);
        m_bNewCatalog = 1;
    } else {
        m_editNewCatalog.ShowWindow(SW_HIDE);
        m_listCatalog.ShowWindow(SW_SHOW);
        m_btnToggle.SetImage(PrefstoreAPI::res_path(L"RES\\newCataName_p.png").c_str(), 4, nullptr, 0, 0);
        m_staticNewCatalogHint.ShowWindow(SW_HIDE);
        m_staticNewCatalogCounter.ShowWindow(SW_HIDE);
        m_bNewCatalog = 0;
    }
}

void CItemEditor::ShowHint(CStaticEx& hint, const wchar_t* text) {
    if (text) hint.SetWindowText(text);
    hint.ShowWindow(SW_SHOW);
}

INT_PTR CItemEditor::Message(const CString& text, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, m_strCaption, type, icon);
}

bool CItemEditor::EnsureLogin() {
    return EnsureDeviceLogin(device_, true);
}

bool CItemEditor::ValidateNewCatalog() {
    m_strNewCatalog = Read(m_editNewCatalog, kCatalogPlaceholder);
    // A new category name must be 4..14 bytes and differ from every listed name. A duplicate is
    // reported in the hint on the second generation and by a message box on the first.
    if (!InRange(AnsiByteLength(m_strNewCatalog), 4, 14)) {
        ShowHint(m_staticNewCatalogHint, L"分类名请输入4-14个字符");
        return false;
    }
    const uint32_t count = m_pCatalogs ? m_nCatalogCount : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (CatalogName(m_pCatalogs[i]) != m_strNewCatalog.GetString()) continue;
        if (kind_.secondGeneration)
            ShowHint(m_staticNewCatalogHint, L"分类名已存在");
        else
            Message(L"分类名已存在", 0x30, 0x30);
        return false;
    }
    constexpr wchar_t kFull[] = L"分类名称已达到上限，请先删除或修改已有分类";
    if (!kind_.secondGeneration) {
        // The first generation allows a new category only while fewer than 21 are listed.
        if (count >= 21) {
            ShowHint(m_staticNewCatalogHint, kFull);
            Message(kFull, 0x30, 0x30);
            return false;
        }
        return true;
    }
    // Example: with 20 listed names and no default among them, a new name is refused. With the
    // default among 20 it is accepted, and refused only at 21. A new name equal to the default is
    // never refused for being full.
    for (uint32_t i = 0; i < count; ++i)
        if (CatalogName(m_pCatalogs[i]) == book::kDefaultCatalog) m_bHasDefaultCatalog = 1;
    // "默认分类" does not count against the limit: it is made without taking a place.
    if (m_strNewCatalog != book::kDefaultCatalog && count >= (m_bHasDefaultCatalog ? 21u : 20u)) {
        ShowHint(m_staticNewCatalogHint, kFull);
        Message(kFull, 0x30, 0x10);
        return false;
    }
    return true;
}

bool CItemEditor::Validate() {
    // The three fields are read back into the item's members first, so these are current even when
    // validation stops early. The checks run title, new category, then text, and only the first
    // failure is shown.
    m_strTitle = Read(m_editTitle, kTitlePlaceholder);
    m_strAccount = Read(m_editAccount, kAccountPlaceholder);
    m_strText = Read(m_editText, kTextPlaceholder);
    if (!InRange(AnsiByteLength(m_strTitle), 4, 14)) {
        ShowHint(m_staticTitleHint);
        if (!kind_.secondGeneration) Message(L"标题请输入4-14个字符。", 0x30, 0x30);
        return false;
    }
    if (m_bNewCatalog && !ValidateNewCatalog()) return false;
    const int text = AnsiByteLength(m_strText);
    // The text is optional: 0 bytes passes, and anything else needs 4..128.
    if (text != 0 && !InRange(text, 4, 128)) {
        ShowHint(m_staticTextHint);
        return false;
    }
    return true;
}

void CItemEditor::TakeCategory() {
    // Sets m_nChosenCatalogId and m_szChosenCatalog for the save. On the first generation a new
    // category gets m_nNextCatalogId. On the second generation the save sends 0 and does not use
    // this identifier.
    if (m_bNewCatalog) {
        m_nChosenCatalogId = kind_.secondGeneration ? 1 : m_nNextCatalogId;
        book::SetField(m_szChosenCatalog, std::wstring(m_strNewCatalog.GetString()));
        return;
    }
    const int selected = m_listCatalog.GetCurSel();
    if (kind_.secondGeneration) {
        m_nChosenCatalogId = 1;
        // Without a selection the name inserted first ("默认分类") or nothing stays.
        if (selected != CB_ERR) {
            CString name;
            m_listCatalog.GetLBText(selected, name);
            book::SetField(m_szChosenCatalog, std::wstring(name.GetString()));
        }
        return;
    }
    if (selected == CB_ERR) {
        m_nChosenCatalogId = -1;  // the token decides
        m_szChosenCatalog[0] = L'\0';
        return;
    }
    // The first generation sends the selected entry's identifier, stored by InitCatalogList,
    // together with its name.
    m_nChosenCatalogId =
        static_cast<int32_t>(m_listCatalog.SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(selected)));
    CString name;
    m_listCatalog.GetLBText(selected, name);
    book::SetField(m_szChosenCatalog, std::wstring(name.GetString()));
}

void CItemEditor::OnOK() {
    // While a title change is pending, neither OK nor Cancel acts, because the pending reply calls
    // back into this dialog.
    if (titleChanging_) return;
    if (kind_.secondGeneration)
        SaveSecondGeneration();
    else
        SaveFirstGeneration();
}

void CItemEditor::SaveFirstGeneration() {
    // The first generation checks the power-on password before the job. The job is an add for a
    // new item and an update otherwise. A refusal leaves the dialog open for another try, except
    // when the item is gone.
    if (!Validate() || !EnsureLogin()) return;
    TakeCategory();
    CDlgWaitPressKey wait(device_);
    wait.m_nItemKind = 0;
    wait.m_strTitle = m_strTitle;
    wait.m_strText = m_strText;
    wait.m_strAccount = m_strAccount;
    wait.m_nCatalogId = m_nChosenCatalogId;
    wait.m_strCatalog = m_szChosenCatalog;
    wait.m_nCommand = m_bNew ? WM_JOB_ADD_BOOK : WM_JOB_UPDATE_BOOK;
    if (wait.DoModal() == IDOK) {
        Message(L"保存密码成功。\r\n请在Norqal上输入账号密码。", 0, 0);
        EndDialog(IDOK);
        return;
    }
    FailFirstGeneration(wait.m_nResult);
}

void CItemEditor::FailFirstGeneration(uint32_t status) {
    const wchar_t* format = L"保存密码失败。\r\n错误代码：0x%08X";
    switch (status) {
        case TOKEN_STATUS_ITEM_EXISTS_G1:
            format =
                L"保存密码失败。\r\n密码已存在，请修改密码标题后再次点击保存按钮。\r\n错误代码：0x%08X。";
            break;
        case TOKEN_STATUS_ITEMS_FULL_G1:
            format = L"保存密码失败。\r\n密码存储空间已满，请删除部分密码后再试。\r\n错误代码：0x%08X。";
            break;
        case TOKEN_STATUS_CATEGORIES_FULL:
            format =
                L"保存密码失败。\r\n不能再建立更多分类，请选择已有分类后再次点击保存按钮。\r\n错误代码：0x%"
                L"08X。";
            break;
        case TOKEN_STATUS_CATEGORY_EXISTS:
            format =
                L"保存密码失败。\r\n分类已存在。\r\n请修改分类名字或者选择已有的分类。\r\n错误代码：0x%08X。";
            break;
        case TOKEN_STATUS_ITEM_NOT_FOUND_G1:
            // Records that the item is gone. EndDialog ends the modal loop only once this handler
            // returns, so the message below still shows over the dialog.
            m_bItemExists = 0;
            EndDialog(IDCANCEL);  // closes together with the message
            format =
                L"保存密码失败。\r\n密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后会返回列表并刷新"
                L"。\r\n"
                L"错误代码：0x%08X。";
            break;
        default:
            break;
    }
    // Every case shows the status code in the text, unknown statuses included.
    Message(book::WithCode(format, status), 0x30, 0x30);
}

void CItemEditor::SaveSecondGeneration() {
    // The token may still wait for an earlier key press.
    if (dev_getResponse(device_.Handle(), nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(device_.Handle());
    if (!Validate()) return;
    TakeCategory();
    CDlgWaitPressKey wait(device_);
    wait.m_nItemKind = 0;
    // An edit is addressed by the title stored on the token. A new title is applied only after
    // this save succeeds.
    wait.m_strTitle = m_bNew ? m_strTitle : m_strOldTitle;
    wait.m_strText = m_strText;
    wait.m_strAccount = m_strAccount;
    // This generation's list carries no identifiers: identifier 0 lets the token pick the category
    // by name (making it when new). A fixed identifier of 1 would be taken for a new category and
    // refused as existing whenever the item keeps a category the token has.
    wait.m_nCatalogId = 0;
    wait.m_strCatalog = m_szChosenCatalog;
    wait.m_nCommand = m_bNew ? WM_JOB_ADD_BOOK : WM_JOB_UPDATE_BOOK;
    if (wait.DoModal() != IDOK) {
        FailSecondGeneration(wait.m_nResult);
        return;
    }
    // Set before the rename, so the item counts as changed on the token even if the rename then
    // fails and the dialog stays open.
    m_bTokenChanged = 1;
    if (m_bNew || m_strTitle == m_strOldTitle) {
        EndDialog(IDOK);
        return;
    }
    ChangeTitle();
}

void CItemEditor::OnCancel() {
    if (titleChanging_) return;
    CDialogEx2::OnCancel();
}

void CItemEditor::ChangeTitle() {
    // The task helper is made on first use and kept, bound to the device's runner. The worker
    // receives the device and ANSI copies of both titles made up front, never the dialog, and
    // TokenUse holds the token for the call. The reply runs OnTitleChanged on this dialog.
    if (!titleChange_) titleChange_ = std::make_unique<WindowTasks>(device_.Runner());
    DeviceContext* device = &device_;
    const bool posted = titleChange_->PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [device, oldTitle = nqx::text::WideToAnsi(m_strOldTitle.GetString()),
         newTitle = nqx::text::WideToAnsi(m_strTitle.GetString())] {
            TokenUse::Hold hold(device->Use());
            return dev_updateSecurityBookItemTitle(device->Handle(), oldTitle.c_str(), newTitle.c_str());
        },
        [this](TOKEN_STATUS status) { OnTitleChanged(status); });
    // When the task cannot be posted, the failure is reported at once as kJobStatusNoDevice, and
    // neither the buttons nor the closing guard are touched.
    if (!posted) {
        OnTitleChanged(kJobStatusNoDevice);
        return;
    }
    titleChanging_ = true;
    EnableButtons(false);
}

void CItemEditor::OnTitleChanged(TOKEN_STATUS status) {
    // The guard and buttons are released first, whatever the outcome. Success closes the dialog.
    // Either generation's item-exists status is reported as a title already taken.
    titleChanging_ = false;
    EnableButtons(true);
    if (status == TOKEN_STATUS_OK) {
        EndDialog(IDOK);
        return;
    }
    const bool inUse = status == TOKEN_STATUS_ITEM_EXISTS_G2 || status == TOKEN_STATUS_ITEM_EXISTS_G1;
    Message(book::WithCode(inUse ? L"标题已存在。\r\n\r\n错误代码：0x%08X"
                                 : L"密码标题修改失败。\r\n\r\n错误代码：0x%08X",
                           status),
            0x30, 0x30);
}

void CItemEditor::EnableButtons(bool enable) {
    // Save, Cancel, the close button and the category toggle are switched together.
    for (CWnd* button : {static_cast<CWnd*>(&m_btnSave), static_cast<CWnd*>(&m_btnCancel),
                         static_cast<CWnd*>(&m_btnClose), static_cast<CWnd*>(&m_btnToggle)})
        button->EnableWindow(enable ? TRUE : FALSE);
}

void CItemEditor::FailSecondGeneration(uint32_t status) {
    // Most refusals show as inline hints and leave the dialog open for correction. A full store
    // and unknown statuses use a message box, and a missing item ends the dialog.
    switch (status) {
        case TOKEN_STATUS_ITEMS_FULL_G2:
            Message(book::WithCode(
                        L"保存密码失败。\r\n密码存储空间已满，请删除部分密码后再试。\r\n错误代码：0x%08X。",
                        status),
                    0x30, 0x30);
            return;
        case TOKEN_STATUS_ITEM_EXISTS_G2:
            ShowHint(m_staticTitleHint, L"该标题已存在，请重新输入");
            return;
        case TOKEN_STATUS_ITEM_NOT_FOUND_G2:
            // Same order as the first generation: the dialog is marked to end, then the message
            // shows.
            m_bItemExists = 0;
            EndDialog(IDCANCEL);
            Message(
                book::WithCode(
                    L"保存密码失败。\r\n密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后会返回列表"
                    L"并刷新。\r\n错误代码：0x%08X。",
                    status),
                0x30, 0x30);
            return;
        case 0x640510A7u:  // the category exists
        case TOKEN_STATUS_CATEGORY_EXISTS:
            ShowHint(m_staticNewCatalogHint, L"分类已存在，请修改分类名字或者选择已有的分类");
            return;
        case TOKEN_STATUS_CATEGORIES_FULL:
            ShowHint(m_staticNewCatalogHint, L"分类已满，请选择已有分类后再点击保存按钮");
            return;
        default:
            Message(book::WithCode(L"保存密码失败。\r\n错误代码：0x%08X", status), 0x30, 0x30);
            return;
    }
}
