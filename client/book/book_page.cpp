/*
 * Runs the main window's password book page, with an item tab and a note tab sharing one
 * owner-data entry list. Entering a tab reads its list from the token through a key-press wait
 * dialog when its reload flag is set, rebuilds the categories, and then Search filters the records
 * into m_bookShown or m_notesShown, which AnswerCell hands to the lists cell by cell. Selecting an
 * entry fills the detail fields and restarts a 300 ms timer whose expiry queues one show job; the
 * job's reply is checked for a not-found status. Add, Edit, Delete and RenameCatalog run modal
 * dialogs, patch the local lists and enter the tab again. m_bBookTab, the reload flags,
 * entriesDrawn_, selecting_ and detailsRow_ are shared by all of these paths.
 */
#include "book_page.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <ctime>
#include <memory>
#include <utility>

#include "add_pwd_dialog.h"
#include "PrefstoreAPI.h"
#include "ansi_text_limit.h"
#include "book_message.h"
#include "book_resource.h"
#include "client_globals.h"
#include "edit_class_dialog.h"
#include "ensure_device_login.h"
#include "item_editor.h"
#include "job_queue.h"
#include "token_jobs.h"
#include "list_batch.h"
#include "note_editor.h"
#include "premultiply.h"
#include "product_popups.h"
#include "popups/ui_up_down_tips_wnd.h"
#include "wait_press_key.h"
#include "win/handles.h"

namespace {

// Checked in OnWndMsg. Each selection kills and restarts this timer, so only the last of several
// quick selections queues a show job.
constexpr UINT_PTR kShowTimer = 7;
// Posted by ShowPage, so the tab is entered from the message loop after the page is shown; the
// handler ignores it if the page has been hidden since.
constexpr UINT kEnterTab = WM_APP + 121;
constexpr wchar_t kSearchPlaceholder[] = L"请输入搜索标题信息";
// Counted in bytes of the ANSI code page, not in characters, so a double-byte character uses two
// of the 14.
constexpr int kSearchMaxBytes = 14;
constexpr wchar_t kOnTokenOnly[] = L"（请在Norqal中查看）";
// Used as the text colour of the password detail control in the WM_CTLCOLOR handling.
constexpr COLORREF kOnTokenGrey = RGB(153, 153, 153);
// ReloadAfterNotFound shows this before the item list is read again.
constexpr wchar_t kItemMissing[] =
    L"密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后将重新刷新密码列表。";
constexpr wchar_t kNoteMissing[] =
    L"密条未找到。该密条可能已通过其他途径删除。\r\n点击确定后将重新刷新密条列表。";

// A record's field as the text a CString member of an editor takes.
template <size_t N>
CString Text(const wchar_t (&field)[N]) {
    // FieldText bounds the read by the array length, so a field that fills its array with no
    // terminator gives at most N characters.
    return CString(book::FieldText(field).c_str());
}

}  // namespace

CBookPage::CBookPage(DeviceContext& device) : CDialogEx2(IDD_BOOK_PAGE), device_(device) {}

BOOL CBookPage::Create(CWnd* parent) {
    return CDialog::Create(IDD_BOOK_PAGE, parent);
}

// Every control is subclassed before PlaceControls runs, because ShowItemControls sets a picture
// on m_btnAdd and shows or hides the subclassed controls.
BOOL CBookPage::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    m_listEntries.SubclassDlgItem(IDC_BOOK_ENTRIES, this);
    m_listCatalogs.SubclassDlgItem(IDC_BOOK_CATALOGS, this);
    m_editSearch.SubclassDlgItem(IDC_BOOK_SEARCH_EDIT, this);
    m_editSearch.m_bPlaceholderMode = true;
    m_editSearch.m_strPlaceholder = kSearchPlaceholder;
    m_editSearch.SetWhiteBackground();
    m_editSearch.SetTextFont(L"微软雅黑", 10, g_clientSetting.bodyColor);
    m_editAccount.SubclassDlgItem(IDC_BOOK_DETAIL_ACCOUNT, this);
    m_editAccount.SetFont(&m_editAccount.m_font);
    m_btnChangePassword.SubclassDlgItem(IDC_BOOK_CHANGE_PASSWORD, this);
    m_btnChangePassword.SetText(L"修改密码");
    // m_btnAdd has no picture here because its picture depends on the tab; ShowItemControls sets
    // it.
    const std::pair<CImgButton*, const wchar_t*> pictures[] = {
        {&m_tabItems, L"RES\\btn_passwords.png"},
        {&m_tabNotes, L"RES\\btn_notes.png"},
        {&m_btnAdd, nullptr},
        {&m_btnCatalog, L"RES\\edit_class.png"},
        {&m_btnEdit, L"RES\\btn_edit.png"},
        {&m_btnDelete, L"RES\\btn_delete.png"},
        {&m_btnSearch, L"RES\\btn_search_white.png"},
        {&m_btnPageUp, L"RES\\KeyUp.png"},
        {&m_btnPageDown, L"RES\\KeyDown.png"},
        {&m_btnTips, L"RES\\KeyTips.png"},
    };
    const int ids[] = {IDC_BOOK_TAB_ITEMS, IDC_BOOK_TAB_NOTES, IDC_BOOK_ADD,    IDC_BOOK_RENAME_CATALOG,
                       IDC_BOOK_EDIT,      IDC_BOOK_DELETE,    IDC_BOOK_SEARCH, IDC_BOOK_PAGE_UP,
                       IDC_BOOK_PAGE_DOWN, IDC_BOOK_TIPS};
    // Keeps the two arrays the same length, since the loop indexes both with the same i.
    static_assert(std::size(ids) == std::size(pictures));
    for (size_t i = 0; i < std::size(ids); ++i) {
        pictures[i].first->SubclassDlgItem(ids[i], this);
        if (pictures[i].second) SetPicture(*pictures[i].first, pictures[i].second);
    }
    // CreatePointFont takes tenths of a point: a body size of 10 gives 100.
    bodyFont_.CreatePointFont(g_clientSetting.bodyFontSize * 10, L"微软雅黑");
    for (int id :
         {IDC_BOOK_LABEL_TITLE, IDC_BOOK_LABEL_CATALOG, IDC_BOOK_LABEL_ACCOUNT, IDC_BOOK_LABEL_PASSWORD,
          IDC_BOOK_LABEL_TEXT, IDC_BOOK_LABEL_DATE, IDC_BOOK_DETAIL_TITLE, IDC_BOOK_DETAIL_CATALOG,
          IDC_BOOK_DETAIL_PASSWORD, IDC_BOOK_DETAIL_TEXT, IDC_BOOK_DETAIL_DATE})
        GetDlgItem(id)->SetFont(&bodyFont_);
    // Premultiplied only when the load succeeds. On failure roundRect_ stays null, and
    // PaintBackground then paints plain white with no strip or frame.
    if (roundRect_.Load(PrefstoreAPI::res_path(L"RES\\roundRect.png").c_str()) == S_OK)
        PremultiplyAlpha(roundRect_);
    // Must follow the subclassing loop and come before MarkTabs and the column setup.
    PlaceControls();
    MarkTabs();
    m_listEntries.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_listCatalogs.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // The category list has two columns, the name and the item count. CellText with kCatalogs
    // fills both.
    m_listCatalogs.InsertColumn(0, L"分类", LVCFMT_LEFT, 135);
    m_listCatalogs.InsertColumn(1, L"", LVCFMT_LEFT, 40);
    m_editSearch.SetWindowText(kSearchPlaceholder);
    return TRUE;
}

// Four frames; the transparent parts show the main window's background where the button lies.
void CBookPage::SetPicture(CImgButton& button, const wchar_t* picture) {
    // Passes the tab background and its origin so the button can draw its transparent parts over
    // what lies behind it.
    button.SetImage(PrefstoreAPI::res_path(picture).c_str(), 4, m_pTabBackground, m_tabBackgroundOrigin.x,
                    m_tabBackgroundOrigin.y);
}

void CBookPage::Place(const book::PagePlace& place) {
    if (CWnd* control = GetDlgItem(place.id)) {
        // An absolute x is given in main-window coordinates and is made page-relative. For
        // example, x 700 with a page origin of 200 gives 500, which is then offset by the
        // background origin.
        const int x = place.absoluteX ? place.x - g_clientSetting.pageOriginX : place.x;
        control->SetWindowPos(nullptr, m_tabBackgroundOrigin.x + x, m_tabBackgroundOrigin.y + place.y,
                              place.cx, place.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CBookPage::PlaceControls() {
    for (const book::PagePlace& place : book::kPagePlaces) Place(place);
    // Runs after the fixed places, so the entry list's position is overridden by the place that
    // fits the current tab.
    ShowItemControls(m_bBookTab);
}

// The add button's picture, the category list and the item-only details follow the tab; the
// entry list leaves the category list its room in the item tab.
void CBookPage::ShowItemControls(bool show) {
    SetPicture(m_btnAdd, show ? L"RES\\storage_add.png" : L"RES\\backUp_add_new.png");
    // In the item tab the entry list is narrowed beside the category list; in the note tab it
    // takes the whole width.
    Place(show ? book::kEntriesBesideCatalogs : book::kEntriesAlone);
    const int cmd = show ? SW_SHOW : SW_HIDE;
    m_listCatalogs.ShowWindow(cmd);
    for (int id :
         {IDC_BOOK_RENAME_CATALOG, IDC_BOOK_LINE_CATALOGS, IDC_BOOK_LABEL_CATALOG, IDC_BOOK_DETAIL_CATALOG,
          IDC_BOOK_LABEL_ACCOUNT, IDC_BOOK_DETAIL_ACCOUNT, IDC_BOOK_LABEL_PASSWORD, IDC_BOOK_DETAIL_PASSWORD})
        GetDlgItem(id)->ShowWindow(cmd);
    // Showing the password change button is left to OnEntrySelected, which shows it only for a
    // selected item of a new-generation token.
    if (!show) GetDlgItem(IDC_BOOK_CHANGE_PASSWORD)->ShowWindow(SW_HIDE);
}

// White, with the grey strip behind the tabs and the frame picture behind the search and the
// details, as the main window paints this page's area.
void CBookPage::PaintBackground(HDC dc) {
    CRect client;
    GetClientRect(&client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    const CPoint o = m_tabBackgroundOrigin;
    // Checked after the white fill, so a page whose frame picture did not load is still fully
    // painted.
    if (roundRect_.IsNull()) return;
    const nqx::win::UniqueBrush grey(::CreateSolidBrush(RGB(223, 223, 223)));
    const CRect strip(o.x, o.y + 150, o.x + 900, o.y + 190);
    ::FillRect(dc, &strip, grey.get());
    // Drawn at its own size, so the frame is not scaled; only its alpha is blended over the page.
    roundRect_.AlphaBlend(dc, o.x + 685, o.y + 202, roundRect_.GetWidth(), roundRect_.GetHeight(), 0, 0,
                          roundRect_.GetWidth(), roundRect_.GetHeight());
}

void CBookPage::ShowKeyTips() {
    UIUpDownTipsWnd tips;
    RunPopup(tips, GetSafeHwnd());
}

void CBookPage::MarkTabs() {
    // Each tab button's checked state is set only when it differs from m_bBookTab, so the two
    // buttons always show opposite states.
    if (m_tabItems.IsChecked() != m_bBookTab) m_tabItems.SetChecked(m_bBookTab);
    if (m_tabNotes.IsChecked() == m_bBookTab) m_tabNotes.SetChecked(!m_bBookTab);
}

// Two control identifiers select each tab. Any other value leaves the tab unchanged and returns
// false, so the caller can tell whether the value named a tab.
bool CBookPage::ChooseTab(WPARAM control) {
    switch (control) {
        case 1022:
        case 1151:
            m_bBookTab = true;
            break;
        case 1023:
        case 1154:
            m_bBookTab = false;
            break;
        default:
            return false;
    }
    MarkTabs();
    return true;
}

// The next entry into each tab reads that tab's list from the token again.
void CBookPage::SetReloadFlags() {
    m_bReloadBook = true;
    m_bReloadNotes = true;
}

int32_t CBookPage::Now() const {
    // The time_t is narrowed to the 32-bit tModified field of a record.
    return static_cast<int32_t>(std::time(nullptr));
}

INT_PTR CBookPage::RunItemEditor(CItemEditor& editor) {
    return editor.DoModal();
}
INT_PTR CBookPage::RunNoteEditor(CNoteEditor& editor) {
    return editor.DoModal();
}
INT_PTR CBookPage::RunEditClass(CDialog_EditClass& editor) {
    return editor.DoModal();
}
INT_PTR CBookPage::RunAddPwd(CDialog_AddPwd& dialog) {
    return dialog.DoModal();
}
INT_PTR CBookPage::Message(const CString& text, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, L"Norqix", type, icon);
}
bool CBookPage::EnsureLogin() {
    // Passes true, unlike the selection timer, which passes false so that selecting an entry never
    // asks for a password.
    return EnsureDeviceLogin(device_, true);
}

void CBookPage::RefreshToken() {
    // The token refresh is an optional callback; nothing happens when it is unset.
    if (m_refreshToken) m_refreshToken();
}

// A second-generation token still waiting for a key press from an earlier show is freed first.
void CBookPage::EndPendingWait() {
    // Only a new-generation token is polled. It leaves exclusive mode only while its response
    // status is still waiting for a key.
    if (device_.NewGeneration() &&
        dev_getResponse(device_.Handle(), nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(device_.Handle());
}

// Columns that already stand as asked are kept, and the others changed in place: each column
// inserted or deleted has the list lay out, scroll and draw its rows again.
void CBookPage::SetColumns(std::initializer_list<std::pair<const wchar_t*, int>> columns) {
    // Works in two passes: first it compares the current columns with those asked for, then it
    // changes only when they differ.
    const int wanted = static_cast<int>(columns.size());
    CHeaderCtrl* header = m_listEntries.GetHeaderCtrl();
    // A list with no header counts as zero columns, so every column is inserted.
    int have = header ? header->GetItemCount() : 0;
    bool same = have == wanted;
    int i = 0;
    for (const auto& [heading, width] : columns) {
        if (!same) break;
        // Each column's text and width are read back. A failed read or any difference ends the
        // comparison with same false.
        wchar_t text[32] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = 32;
        same = m_listEntries.SendMessage(LVM_GETCOLUMNW, i++, reinterpret_cast<LPARAM>(&column)) &&
               column.cx == width && std::wcscmp(text, heading) == 0;
    }
    // Set before the early return, so AnswerCell and Search always see the column count now in
    // force.
    columns_ = wanted;
    if (same) return;
    {
        // All deletions, rewrites and inserts happen inside one ListBatch scope, which ends before
        // the header is invalidated.
        ListBatch batch(m_listEntries);
        while (have > wanted) m_listEntries.DeleteColumn(--have);
        i = 0;
        for (const auto& [heading, width] : columns) {
            // Existing columns are rewritten in place and the rest are appended. For example,
            // going from 2 to 3 columns sets 0 and 1 and inserts 2.
            if (i < have) {
                LVCOLUMNW column{};
                column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
                column.fmt = LVCFMT_LEFT;
                column.cx = width;
                column.pszText = const_cast<wchar_t*>(heading);
                m_listEntries.SendMessage(LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
            } else {
                m_listEntries.InsertColumn(i, heading, LVCFMT_LEFT, width);
            }
            ++i;
        }
    }
    if (header) header->Invalidate();
}

// Empties the target and shows both lists with zero rows before the modal wait, so the owner-data
// lists never ask for cells of a cleared vector. A first-generation token must be logged in first.
bool CBookPage::Reload(UINT job, book::Records& into) {
    StopPendingShow();
    into.clear();
    ShowRows(m_listEntries, 0);
    // Cleared so the next Search does not take the emptied rows as the ones already drawn.
    entriesDrawn_ = nullptr;
    ShowRows(m_listCatalogs, 0);
    if (!device_.NewGeneration() && !EnsureLogin()) return false;
    CDlgWaitPressKey wait(device_);
    wait.m_nCommand = static_cast<int>(job);
    const bool ok = wait.DoModal() == IDOK;
    // The block from the wait dialog is copied into the list; the page keeps no pointer into it.
    if (ok) into = book::CopyRecords(wait.m_pResultData, wait.m_nResultCount);
    // The block is released whenever one came back, including when the dialog did not end with
    // IDOK.
    if (wait.m_pResultData) FreeDLLMemory(wait.m_pResultData);
    return ok;
}

// Another token than the one the lists came from reads both lists again, also when the token
// detection did not tell the page of the change.
void CBookPage::ReloadForAnotherToken() {
    const std::wstring serial = device_.Serial();
    // With the same serial, the reload flags are left as they are.
    if (serial == listsSerial_) return;
    SetReloadFlags();
    listsSerial_ = serial;
}

void CBookPage::EnterItemTab() {
    m_bBookTab = true;
    MarkTabs();
    ReloadForAnotherToken();
    EndPendingWait();
    ShowItemControls(true);
    SetColumns({{L"标题", 145}, {L"分类", 95}, {L"修订日期", 118}});
    // If Reload fails, the function returns with m_bReloadBook still set, so the next entry tries
    // again with empty categories.
    if (m_bReloadBook) {
        m_bookCatalogs.clear();
        m_catalogView.clear();
        if (!Reload(WM_JOB_ENUM_BOOK, m_book)) return;
        m_bReloadBook = false;
    }
    // The search text goes back to the placeholder, so the Search that follows lists every item.
    m_editSearch.SetWindowText(kSearchPlaceholder);
    const book::Catalogs catalogs = book::BuildCatalogs(m_book);
    m_bookCatalogs = catalogs.distinct;
    m_catalogView = catalogs.view;
    ShowRows(m_listCatalogs, m_catalogView.size());
    Search();
}

void CBookPage::EnterNoteTab() {
    m_bBookTab = false;
    MarkTabs();
    ReloadForAnotherToken();
    EndPendingWait();
    ShowItemControls(false);
    SetColumns({{L"标题", 140}, {L"内容", 280}, {L"修订日期", 118}});
    if (m_bReloadNotes) {
        if (!Reload(WM_JOB_ENUM_NOTE, m_notes)) return;
        m_bReloadNotes = false;
    }
    m_editSearch.SetWindowText(kSearchPlaceholder);
    Search();
}

void CBookPage::ShowPage(bool show) {
    ShowWindow(show ? SW_SHOW : SW_HIDE);
    // Posted rather than called, so the tab is entered after the show has been processed.
    if (show) PostMessage(kEnterTab, 0, 0);
}

void CBookPage::EnterCurrentTab() {
    if (m_bBookTab)
        EnterItemTab();
    else
        EnterNoteTab();
}

void CBookPage::ShowEntries(const book::Records& shown) {
    ShowRows(m_listEntries, shown.size());
    // Records which vector the entry list's row count belongs to; Search compares it with its
    // target to know whether the drawn rows belong to this tab.
    entriesDrawn_ = &shown;
}

void CBookPage::SelectRow(CListCtrl& list, int row) {
    // While this flag is set, the LVN_ITEMCHANGED notifications raised here run no selection
    // handler; callers call OnEntrySelected or OnCatalogSelected themselves when they need to.
    selecting_ = true;
    // Only the selected row is cleared: clearing every row of an owner-data list costs a pass
    // over all of them per keystroke.
    const int current = list.GetNextItem(-1, LVNI_SELECTED);
    if (current >= 0 && current != row) list.SetItemState(current, 0, LVIS_SELECTED | LVIS_FOCUSED);
    // A row out of range, such as -1 or 0 in an empty list, leaves nothing selected.
    if (row >= 0 && row < list.GetItemCount())
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    selecting_ = false;
}

void CBookPage::Search() {
    CString typed;
    m_editSearch.GetWindowText(typed);
    const std::wstring text = typed == kSearchPlaceholder ? std::wstring() : std::wstring(typed.GetString());
    // A single category selection leaves two columns, so a search in the item tab always goes back
    // to the three-column layout.
    if (m_bBookTab && columns_ != 3) SetColumns({{L"标题", 145}, {L"分类", 95}, {L"修订日期", 118}});
    book::Records& shown = m_bBookTab ? m_bookShown : m_notesShown;
    const book::Rows found = book::SearchTitleRows(m_bBookTab ? m_book : m_notes, text);
    // A keystroke that leaves the rows as they are drawn has nothing to draw, and with the first
    // row still selected and shown, no selection change: the details and the token stay as they are.
    const bool same = entriesDrawn_ == &shown && book::SameRows(found, shown);
    // For example, typing a letter that matches the same rows while row 0 is selected and its
    // details are shown re-selects nothing and queues no new show job.
    const bool firstStillShown = same && detailsRow_ == 0 && SelectedEntry() == 0;
    if (!same) {
        shown = book::CopyRows(found);
        ShowEntries(shown);
    }
    // A search spans every item, so the category list goes back to its first row.
    if (m_bBookTab) SelectRow(m_listCatalogs, 0);  // "全部数据"
    if (shown.empty()) {
        ClearDetails();
    } else if (!firstStillShown) {
        SelectRow(m_listEntries, 0);
        OnEntrySelected();
    }
}

void CBookPage::OnCatalogSelected() {
    const int row = SelectedCatalog();
    // Covers both no selection (-1) and a row beyond the category view.
    if (row < 0 || static_cast<size_t>(row) >= m_catalogView.size()) {
        ClearDetails();
        return;
    }
    const std::wstring name = book::FieldText(m_catalogView[static_cast<size_t>(row)].szCatalog);
    // The all-data row keeps the category column. A single category drops that column and widens
    // the title to 240.
    if (name == book::kAllData)
        SetColumns({{L"标题", 145}, {L"分类", 95}, {L"修订日期", 118}});
    else
        SetColumns({{L"标题", 240}, {L"修订日期", 118}});
    m_bookShown = book::FilterCatalog(m_book, name);
    ShowEntries(m_bookShown);
    // Cleared before the first row is selected, so an empty category leaves the details empty and
    // the entry buttons disabled.
    ClearDetails();
    if (!m_bookShown.empty()) {
        SelectRow(m_listEntries, 0);
        OnEntrySelected();
    }
}

int CBookPage::SelectedEntry() const {
    return m_listEntries.GetNextItem(-1, LVNI_SELECTED);
}

int CBookPage::SelectedCatalog() const {
    return m_listCatalogs.GetNextItem(-1, LVNI_SELECTED);
}

// A field that already shows the text is left alone: a static repaints at once when its text is set.
void CBookPage::SetDetail(int id, const std::wstring& text) {
    CWnd* field = GetDlgItem(id);
    CString shown;
    field->GetWindowText(shown);
    if (text != shown.GetString()) field->SetWindowText(text.c_str());
}

void CBookPage::ClearDetails() {
    for (int id : {IDC_BOOK_DETAIL_TITLE, IDC_BOOK_DETAIL_CATALOG, IDC_BOOK_DETAIL_TEXT,
                   IDC_BOOK_DETAIL_ACCOUNT, IDC_BOOK_DETAIL_DATE})
        SetDetail(id, L"");
    // -1 means no entry's details are shown; Search checks for 0.
    detailsRow_ = -1;
    EnableEntryButtons(false);
}

void CBookPage::EnableEntryButtons(bool enable) {
    GetDlgItem(IDC_BOOK_EDIT)->EnableWindow(enable);
    GetDlgItem(IDC_BOOK_DELETE)->EnableWindow(enable);
    // The password change belongs to a selected item: with none it is not offered (a click did
    // nothing). A selected item shows it again.
    if (!enable) {
        CWnd* change = GetDlgItem(IDC_BOOK_CHANGE_PASSWORD);
        change->EnableWindow(FALSE);
        change->ShowWindow(SW_HIDE);
    }
}

void CBookPage::OnEntrySelected() {
    // A new-generation device with no token present leaves the details and the timer as they are.
    if (device_.NewGeneration() && !device_.HasToken()) return;
    EndPendingWait();
    const book::Records& shown = m_bBookTab ? m_bookShown : m_notesShown;
    const int row = SelectedEntry();
    if (row < 0 || static_cast<size_t>(row) >= shown.size()) {
        ClearDetails();
        return;
    }
    const tagSECURITYBOOK_ITEM& r = shown[static_cast<size_t>(row)];
    detailsRow_ = row;
    EnableEntryButtons(true);
    const std::wstring title = book::FieldText(r.szTitle);
    SetDetail(IDC_BOOK_DETAIL_TITLE, title);
    SetDetail(IDC_BOOK_DETAIL_DATE, book::FormatModified(r.tModified));
    if (m_bBookTab) {
        SetDetail(IDC_BOOK_DETAIL_CATALOG, book::FieldText(r.szCatalog));
        SetDetail(IDC_BOOK_DETAIL_TEXT, book::FieldText(r.szText));
        if (device_.NewGeneration()) {
            const std::wstring account = book::FieldText(r.szAccount);
            // For example, a 20-character account shows its first 15 characters followed by "...".
            SetDetail(IDC_BOOK_DETAIL_ACCOUNT,
                      account.size() > 15 ? account.substr(0, 15) + L"..." : account);
            CWnd* change = GetDlgItem(IDC_BOOK_CHANGE_PASSWORD);
            change->ShowWindow(SW_SHOW);
            // For the entry titled kCloudTitle the Edit button is disabled; for any other entry
            // the password change is enabled.
            if (title == book::kCloudTitle) {
                GetDlgItem(IDC_BOOK_EDIT)->EnableWindow(FALSE);
            } else {
                change->EnableWindow(TRUE);
            }
        } else {
            // A first-generation item shows the on-token notice in place of its account.
            SetDetail(IDC_BOOK_DETAIL_ACCOUNT, kOnTokenOnly);
        }
    } else {
        SetDetail(IDC_BOOK_DETAIL_CATALOG, L"");
        SetDetail(IDC_BOOK_DETAIL_ACCOUNT, L"");
        if (device_.NewGeneration())
            SetDetail(IDC_BOOK_DETAIL_TEXT, kOnTokenOnly);
        else
            SetDetail(IDC_BOOK_DETAIL_TEXT,
                      r.nProtect == 2 ? std::wstring(book::kProtectedContent) : book::FieldText(r.szText));
    }
    // Shown on the token through timer 7, so that fast selection changes send one show job.
    if (!m_bBookTab || r.nShowFlag == 0) {
        // 0 marks an item and 1 a note, matching the nKind that OnShowReply uses to pick the list.
        m_nShowKind = m_bBookTab ? 0 : 1;
        book::SetField(m_szShowTitle, title);
        KillTimer(kShowTimer);
        // For example, three selections 100 ms apart queue one job, 300 ms after the last
        // selection.
        SetTimer(kShowTimer, 300, nullptr);
    }
}

// A not-found answer of either generation: the message, and the list read again.
void CBookPage::ReloadAfterNotFound(uint32_t s) {
    // Only the not-found codes of either generation act here; any other status does nothing.
    if (s == TOKEN_STATUS_ITEM_NOT_FOUND_G1 || s == TOKEN_STATUS_ITEM_NOT_FOUND_G2) {
        Message(kItemMissing, 0x30, 0x10);
        m_bReloadBook = true;
        EnterItemTab();
    } else if (s == TOKEN_STATUS_NOTE_NOT_FOUND_G1 || s == TOKEN_STATUS_NOTE_NOT_FOUND_G2) {
        Message(kNoteMissing, 0x30, 0x10);
        m_bReloadNotes = true;
        EnterNoteTab();
    }
}

void CBookPage::OnShowReply(WPARAM record, LPARAM status) {
    // Takes ownership of the job record named by wParam; the unique_ptr deletes it on every return
    // path.
    const std::unique_ptr<tagDOWNLOAD_MSG> job = TakeJob(record);  // deleted here
    // An entry the page itself no longer lists (deleted or renamed here since the show was queued)
    // was not lost "by other means": the answer is dropped.
    if (!job) return;
    book::Records& listed = job->nKind == 0 ? m_book : m_notes;
    // The title is looked up in the full list for the job's kind, not in the filtered rows.
    if (!book::FindFirstTitled(listed, book::FieldText(job->szTitle))) return;
    ReloadAfterNotFound(static_cast<uint32_t>(status));
}

// A show not yet sent is not wanted once a page action runs a job of its own: it would ask the
// token for the entry behind that job's back.
void CBookPage::StopPendingShow() {
    // Only the timer is stopped; a job that has already been queued is not withdrawn.
    KillTimer(kShowTimer);
}

void CBookPage::PageToken(bool up) {
    // One key byte is sent per click, a different byte for each direction.
    const unsigned char key = up ? 0x18 : 0x19;
    dev_sendInput(device_.Handle(), &key, 1);
}

// The editors of the token's generation.
std::unique_ptr<CItemEditor> CBookPage::NewItemEditor() {
    // The editor type follows the token's generation; the first generation gets the older dialog.
    if (device_.NewGeneration()) return std::make_unique<CDialog_NewPassword_7740>(device_);
    return std::make_unique<CDialog_NewPassword>(device_);
}

std::unique_ptr<CNoteEditor> CBookPage::NewNoteEditor() {
    if (device_.NewGeneration()) return std::make_unique<CDialog_Note_7740>(device_);
    return std::make_unique<CDialog_NewNote>(device_);
}

void CBookPage::Add() {
    StopPendingShow();
    if (!m_bBookTab) {
        std::unique_ptr<CNoteEditor> editor = NewNoteEditor();
        editor->m_bNew = 1;
        if (RunNoteEditor(*editor) != IDOK) return;
        tagSECURITYBOOK_ITEM note{};
        book::SetField(note.szTitle, std::wstring(editor->m_strTitle.GetString()));
        // A token-only note stores no text locally; its nProtect carries the token-only flag.
        note.nProtect = editor->m_bTokenOnly;
        if (!editor->m_bTokenOnly) book::SetField(note.szText, std::wstring(editor->m_strText.GetString()));
        note.tModified = Now();
        // Appended unsorted; EnterNoteTab's Search lists the notes sorted by title.
        m_notes.push_back(note);
        RefreshToken();
        EnterNoteTab();
        return;
    }
    std::unique_ptr<CItemEditor> editor = NewItemEditor();
    editor->m_bNew = 1;
    // The editor gets a pointer and a count into m_bookCatalogs, not a copy.
    editor->m_pCatalogs = m_bookCatalogs.data();
    editor->m_nCatalogCount = static_cast<uint32_t>(m_bookCatalogs.size());
    editor->m_strCatalog = book::kDefaultCatalog;
    // The category is preselected only for a new-generation token with an entry selected. A
    // category row above 0 (row 0 is all-data) is used, then the first distinct category;
    // otherwise the default category name stays.
    if (device_.NewGeneration() && SelectedEntry() >= 0) {
        const int row = SelectedCatalog();
        if (row > 0 && static_cast<size_t>(row) < m_catalogView.size())
            editor->m_strCatalog = Text(m_catalogView[static_cast<size_t>(row)].szCatalog);
        else if (!m_bookCatalogs.empty())
            editor->m_strCatalog = Text(m_bookCatalogs[0].szCatalog);
    }
    if (RunItemEditor(*editor) != IDOK) return;
    tagSECURITYBOOK_ITEM item{};
    book::SetField(item.szTitle, std::wstring(editor->m_strTitle.GetString()));
    item.nCatalogId = editor->m_nChosenCatalogId;
    book::SetField(item.szCatalog, book::FieldText(editor->m_szChosenCatalog));
    book::SetField(item.szText, std::wstring(editor->m_strText.GetString()));
    if (device_.NewGeneration())
        book::SetField(item.szAccount, std::wstring(editor->m_strAccount.GetString()));
    item.tModified = Now();
    m_book.push_back(item);
    // The category counts are read from the items when drawn: the list is drawn whole again now,
    // or a count cell repainted under the next dialog drew the new count over the old ("[0C]").
    m_listCatalogs.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // A new-generation token then asks for the password in a second dialog, which can be skipped.
    if (device_.NewGeneration()) {
        CDialog_AddPwd password(device_);
        password.m_strCaption = L"添加密码";
        password.m_bCanSkip = 1;
        password.m_strTitle = editor->m_strTitle;
        password.m_nCatalogId = editor->m_nChosenCatalogId;
        password.m_strText = editor->m_strText;
        password.m_strAccount = editor->m_strAccount;
        RunAddPwd(password);
    }
    RefreshToken();
    EnterItemTab();
}

void CBookPage::Edit() {
    StopPendingShow();
    EndPendingWait();
    const int row = SelectedEntry();
    book::Records& shown = m_bBookTab ? m_bookShown : m_notesShown;
    if (row < 0 || static_cast<size_t>(row) >= shown.size()) return;
    // Copied, so the values from before the editor ran are kept.
    const tagSECURITYBOOK_ITEM selected = shown[static_cast<size_t>(row)];
    const std::wstring oldTitle = book::FieldText(selected.szTitle);
    if (!m_bBookTab) {
        std::unique_ptr<CNoteEditor> editor = NewNoteEditor();
        editor->m_strTitle = oldTitle.c_str();
        editor->m_strText = Text(selected.szText);
        if (RunNoteEditor(*editor) == IDOK) {
            // Found by its old title in the full list, because the shown rows are a filtered copy.
            // With duplicate titles, only the first one is changed.
            if (tagSECURITYBOOK_ITEM* note = book::FindFirstTitled(m_notes, oldTitle)) {
                book::SetField(note->szTitle, std::wstring(editor->m_strTitle.GetString()));
                // A first-generation note kept on the token only keeps its old content here.
                if (device_.NewGeneration() || !editor->m_bTokenOnly)
                    book::SetField(note->szText, std::wstring(editor->m_strText.GetString()));
                note->tModified = Now();
            }
        } else if (!editor->m_bItemExists) {
            RefreshToken();
            m_bReloadNotes = true;
        }
        EnterNoteTab();
        FocusEntries();
        return;
    }
    std::unique_ptr<CItemEditor> editor = NewItemEditor();
    editor->m_strTitle = oldTitle.c_str();
    editor->m_strText = Text(selected.szText);
    editor->m_strAccount = Text(selected.szAccount);
    editor->m_strCatalog = Text(selected.szCatalog);
    editor->m_pCatalogs = m_bookCatalogs.data();
    editor->m_nCatalogCount = static_cast<uint32_t>(m_bookCatalogs.size());
    if (RunItemEditor(*editor) == IDOK) {
        if (tagSECURITYBOOK_ITEM* item = book::FindFirstTitled(m_book, oldTitle)) {
            book::SetField(item->szTitle, std::wstring(editor->m_strTitle.GetString()));
            book::SetField(item->szText, std::wstring(editor->m_strText.GetString()));
            item->nCatalogId = editor->m_nChosenCatalogId;
            book::SetField(item->szCatalog, book::FieldText(editor->m_szChosenCatalog));
            if (device_.NewGeneration())
                book::SetField(item->szAccount, std::wstring(editor->m_strAccount.GetString()));
            item->tModified = Now();
        }
    } else if (!editor->m_bItemExists || editor->m_bTokenChanged) {
        // Gone from the token, or changed on it though the edit was left: read from the token.
        RefreshToken();
        m_bReloadBook = true;
    }
    EnterItemTab();
    FocusEntries();
}

// Back from the editor the person's place is the list, whose first row the tab selected: with the
// focus there that row is drawn marked (a list without the focus draws its selection all but white).
void CBookPage::FocusEntries() {
    // Skipped when the page is hidden or the list is empty.
    if (IsWindowVisible() && m_listEntries.GetItemCount() > 0) m_listEntries.SetFocus();
}

void CBookPage::ChangePassword() {
    const int row = SelectedEntry();
    // Does nothing outside the item tab or without a valid selected row.
    if (!m_bBookTab || row < 0 || static_cast<size_t>(row) >= m_bookShown.size()) return;
    StopPendingShow();
    // Leaves exclusive mode every time, not only while a key press is awaited as in
    // EndPendingWait.
    dev_exitExclusiveMode(device_.Handle());
    const tagSECURITYBOOK_ITEM& item = m_bookShown[static_cast<size_t>(row)];
    CDialog_AddPwd password(device_);
    password.m_strCaption = L"修改密码";
    password.m_strTitle = Text(item.szTitle);
    password.m_nCatalogId = item.nCatalogId;
    password.m_strText = Text(item.szText);
    password.m_strAccount = Text(item.szAccount);
    RunAddPwd(password);
    // The selection is set again through SelectRow, so no selection handler runs and no show job
    // is queued.
    SelectRow(m_listEntries, row);
    m_listEntries.SetFocus();
}

void CBookPage::Delete() {
    // A second 删除 that reaches the page while the first one's wait runs deletes nothing more.
    if (deleting_) return;
    deleting_ = true;
    // Resets deleting_ on every return below, including the early ones.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{deleting_};
    StopPendingShow();
    // A new-generation token only has its pending wait ended; a first-generation one must log in,
    // or nothing is deleted.
    if (device_.NewGeneration())
        EndPendingWait();
    else if (!EnsureLogin())
        return;
    const book::Records& shown = m_bBookTab ? m_bookShown : m_notesShown;
    const int row = SelectedEntry();
    if (row < 0 || static_cast<size_t>(row) >= shown.size()) return;
    const std::wstring title = book::FieldText(shown[static_cast<size_t>(row)].szTitle);
    CDlgWaitPressKey wait(device_);
    wait.m_nCommand = WM_JOB_DELETE_ITEM;
    wait.m_nItemKind = m_bBookTab ? 0 : 1;
    wait.m_strTitle = title.c_str();
    if (wait.DoModal() == IDOK) {
        RefreshToken();
        // On success the first record with the title is removed locally, and the list is not read
        // again.
        book::RemoveFirstTitled(m_bBookTab ? m_book : m_notes, title);
        EnterCurrentTab();
        return;
    }
    // On failure only a not-found result reloads a list; any other result leaves the lists as they
    // are.
    ReloadAfterNotFound(wait.m_nResult);
}

void CBookPage::RenameCatalog() {
    StopPendingShow();
    EndPendingWait();
    const int row = SelectedCatalog();
    if (row < 0 || static_cast<size_t>(row) >= m_catalogView.size()) return;
    const tagSECURITYBOOK_ITEM& selected = m_catalogView[static_cast<size_t>(row)];
    // Row 0 of the view is the all-data row, whose identifier is -1.
    if (selected.nCatalogId == -1) return;  // "全部数据" is no category
    const std::wstring oldName = book::FieldText(selected.szCatalog);
    CDialog_EditClass editor(device_);
    editor.m_strOldCatalog = oldName.c_str();
    editor.m_nCatalogId = selected.nCatalogId;
    editor.m_pCatalogs = m_bookCatalogs.data();
    editor.m_nCatalogCount = static_cast<uint32_t>(m_bookCatalogs.size());
    editor.m_strFirmware = device_.Info().szFirmware;
    if (RunEditClass(editor) == IDOK) {
        // Gives every item that has the old name the new name and the current time.
        book::RenameCatalog(m_book, oldName, editor.m_strCatalog.GetString(), Now());
    } else if (!editor.m_bItemExists) {
        RefreshToken();
        m_bReloadBook = true;
    }
    EnterItemTab();
}

void CBookPage::AnswerCell(NMLVDISPINFOW& info, bool catalogs) {
    // Nothing is written unless text is asked for and the buffer has room for at least the
    // terminator.
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
    // A negative iItem becomes a very large index, and CellText returns empty text for any row
    // beyond the list.
    const size_t row = static_cast<size_t>(info.item.iItem);
    book::Cell cell;
    if (catalogs) {
        cell = book::CellText(book::ListKind::kCatalogs, m_catalogView, row, info.item.iSubItem,
                              device_.NewGeneration(), &m_book);
    } else if (m_bBookTab) {
        // columns_ chooses between the three-column and two-column item layouts set by SetColumns.
        cell = book::CellText(columns_ == 3 ? book::ListKind::kItems3 : book::ListKind::kItems2, m_bookShown,
                              row, info.item.iSubItem, device_.NewGeneration());
    } else {
        cell = book::CellText(book::ListKind::kNotes, m_notesShown, row, info.item.iSubItem,
                              device_.NewGeneration());
    }
    // Bounded by the list's buffer.
    const size_t n = std::min(cell.text.size(), static_cast<size_t>(info.item.cchTextMax - 1));
    cell.text.copy(info.item.pszText, n);
    info.item.pszText[n] = L'\0';
}

BOOL CBookPage::PreTranslateMessage(MSG* msg) {
    // Enter in the page searches; only a key press, not any message whose wParam is 13.
    if (book::IsSearchKey(*msg) && ::IsChild(GetSafeHwnd(), msg->hwnd)) {
        Search();
        return TRUE;
    }
    // Escape is the main window's (its exit question): the page's own dialog keys would end it here.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return FALSE;
    return CDialogEx2::PreTranslateMessage(msg);
}

BOOL CBookPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_TIMER:
            // Other timers go to the base class.
            if (wParam != kShowTimer) break;
            KillTimer(kShowTimer);
            // Only a token open for changes is asked; no password prompt for a selection.
            if (EnsureDeviceLogin(device_, false)) {
                auto job = NewJob(GetSafeHwnd(), 0);
                job->nKind = m_nShowKind;
                // The record carries its own copy: the next selection rewrites the member while
                // the worker still reads the title.
                CopyField(job->szTitle, m_szShowTitle);
                job->pszTitle = job->szTitle;
                // The job is moved into the queue; its reply arrives as WM_JOB_SHOW_ITEM with the
                // record in wParam.
                QueueTokenJob(device_, WM_JOB_SHOW_ITEM, std::move(job));
            }
            return TRUE;
        case WM_ERASEBKGND:
            PaintBackground(reinterpret_cast<HDC>(wParam));
            *result = TRUE;
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            // Only the password detail control is coloured here. The base handler runs first for
            // its result, then the text colour is set to grey.
            if (reinterpret_cast<HWND>(lParam) != ::GetDlgItem(m_hWnd, IDC_BOOK_DETAIL_PASSWORD)) break;
            CDialogEx2::OnWndMsg(message, wParam, lParam, result);
            ::SetTextColor(reinterpret_cast<HDC>(wParam), kOnTokenGrey);
            return TRUE;
        case kEnterTab:
            // The posted message can arrive after the page has been hidden; it is then ignored.
            if (IsWindowVisible()) EnterCurrentTab();
            return TRUE;
        case WM_JOB_SHOW_ITEM:
            OnShowReply(wParam, lParam);
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // Both lists share this handler, and the control identifier decides which data
            // answers.
            const bool catalogs = header->idFrom == IDC_BOOK_CATALOGS;
            if (header->idFrom != IDC_BOOK_ENTRIES && !catalogs) break;
            if (header->code == LVN_GETDISPINFOW) {
                AnswerCell(*reinterpret_cast<NMLVDISPINFOW*>(lParam), catalogs);
                return TRUE;
            }
            if (header->code == LVN_ITEMCHANGED) {
                const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
                // Reacts only to a row becoming selected, not to deselection or focus changes, and
                // not while SelectRow is running.
                if (!selecting_ && (change->uChanged & LVIF_STATE) &&
                    ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) &&
                    (change->uNewState & LVIS_SELECTED)) {
                    if (catalogs)
                        OnCatalogSelected();
                    else
                        OnEntrySelected();
                }
                return TRUE;
            }
            break;
        }
        case WM_COMMAND: {
            if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_BOOK_SEARCH_EDIT) {
                // The search keeps within 14 bytes of the ANSI code page; the placeholder is no text.
                CString typed;
                m_editSearch.GetWindowText(typed);
                // The placeholder is not cut to 14 bytes, since it is not typed text.
                if (typed != kSearchPlaceholder)
                    KeepWithinAnsiBytes(m_editSearch, m_strSearch, kSearchMaxBytes);
                return TRUE;
            }
            if (HIWORD(wParam) != BN_CLICKED) break;
            switch (LOWORD(wParam)) {
                case IDC_BOOK_TAB_ITEMS:
                    EnterItemTab();
                    return TRUE;
                case IDC_BOOK_TAB_NOTES:
                    EnterNoteTab();
                    return TRUE;
                case IDC_BOOK_SEARCH:
                    Search();
                    return TRUE;
                case IDC_BOOK_ADD:
                    Add();
                    return TRUE;
                case IDC_BOOK_EDIT:
                    Edit();
                    return TRUE;
                case IDC_BOOK_DELETE:
                    Delete();
                    return TRUE;
                case IDC_BOOK_CHANGE_PASSWORD:
                    ChangePassword();
                    return TRUE;
                case IDC_BOOK_RENAME_CATALOG:
                    RenameCatalog();
                    return TRUE;
                case IDC_BOOK_PAGE_UP:
                    PageToken(true);
                    return TRUE;
                case IDC_BOOK_PAGE_DOWN:
                    PageToken(false);
                    return TRUE;
                case IDC_BOOK_TIPS:
                    ShowKeyTips();
                    return TRUE;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    // Every message not handled above goes to the base class.
    return CDialogEx2::OnWndMsg(message, wParam, lParam, result);
}
