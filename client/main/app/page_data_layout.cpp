/*
 * Creates and shows the controls of the data page: picture buttons, separator lines, owner-data
 * lists for entries and categories, a search box with a placeholder, and the read-only entry
 * fields (title, category, account, password, description). Build must run first, since Show
 * returns until built_ is set. BuildKeyControls adds the key-navigation controls separately, and
 * Show never touches them. Positions come from PageRect, apart from the search box.
 */
#include "page_data_layout.h"

#include "ansi_text_limit.h"
#include "page_layout.h"

// EN_CHANGE is reflected back to the search field itself.
BEGIN_MESSAGE_MAP(SearchField, CEditEx)
ON_CONTROL_REFLECT_EX(EN_CHANGE, &SearchField::OnTextChanged)
END_MESSAGE_MAP()

BOOL SearchField::OnTextChanged() {
    // The placeholder is the box's text while it shows: it stands for an empty search.
    if (m_bPlaceholderMode && GetWindowText() == m_strPlaceholder) return FALSE;
    // Trims the text to kSearchMaxBytes in the ANSI code page, keeping m_strSearch in step.
    // Returning FALSE lets the parent receive EN_CHANGE as well.
    KeepWithinAnsiBytes(*this, m_strSearch, kSearchMaxBytes);
    return FALSE;
}

namespace {

void CreateBookList(CListCtrl& list, const CRect& rect, CWnd* parent, UINT id) {
    // Owner-data lists hold no items of their own: the owner supplies rows on demand. One row can
    // be selected, and the selection stays visible without focus.
    const DWORD style =
        WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA;
    list.Create(style, rect, parent, id);
    // Full-row select is added to the extended style already set, not put in its place.
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

}  // namespace

void DataPageLayout::Build(CWnd* parent, CImage* background) {
    // The second search button's picture is named without an extension, so it loads none.
    CreatePictureButtons(
        {
            {&searchButton, L"搜索按钮", PageRect(693, 203, 22, 19), IDC_BTN_SEARCH,
             L"RES\\btn_search_white.png", false},
            {&searchWhiteButton, L"搜索按钮_白底", PageRect(693, 203, 22, 19), IDC_BTN_SEARCH_WHITE,
             L"RES\\btn_search_white", false},
            {&itemsTab, L"密码", PageRect(10, 155, 150, 35), IDC_TAB_ITEMS, L"RES\\btn_passwords.png", false},
            {&notesTab, L"密条", PageRect(160, 155, 150, 35), IDC_TAB_NOTES, L"RES\\btn_notes.png", false},
            {&addNoteButton, L"密条增加", PageRect(20, 202, 52, 30), IDC_BTN_ADD_ENTRY,
             L"RES\\backUp_add_new.png", true},
            {&addItemButton, L"增加", PageRect(20, 202, 52, 30), IDC_BTN_ADD_ENTRY, L"RES\\storage_add.png",
             true},
            {&categoryButton, L"编辑分类", PageRect(111, 202, 52, 30), IDC_BTN_EDIT_CATEGORIES,
             L"RES\\edit_class.png", true},
            {&editButton, L"修改", PageRect(586, 570, 157, 30), IDC_BTN_EDIT_ENTRY, L"RES\\btn_edit.png",
             true},
            {&deleteButton, L"删除", PageRect(744, 570, 105, 30), IDC_BTN_DELETE_ENTRY,
             L"RES\\btn_delete.png", true},
        },
        parent, background);

    // Two horizontal lines under the tabs, and two vertical ones between the category list, the
    // entry list and the detail area.
    const CRect lineRects[4] = {PageRect(40, 230, 820, 1), PageRect(0, 230, 900, 1),
                                PageRect(583, 240, 1, 350), PageRect(207, 240, 1, 350)};
    for (int i = 0; i < 4; ++i) lines[i].Create(L"", WS_CHILD | SS_GRAYRECT, lineRects[i], parent);
    CreateBookList(entryList, PageRect(161, 240, 414, 352), parent, IDC_ENTRY_LIST);
    CreateBookList(categoryList, PageRect(10, 240, 196, 352), parent, IDC_CATEGORY_LIST);

    // The search field's x is absolute; its y follows the page origin.
    const int searchY = g_clientSetting.pageOriginY + 204;
    // Placeholder mode is set before creation, and the placeholder becomes the box's text, so
    // OnTextChanged ignores that first change.
    search.m_strPlaceholder = kSearchPlaceholder;
    search.m_bPlaceholderMode = true;
    // 160 by 18 pixels starting at x 735.
    search.Create(WS_CHILD | ES_AUTOHSCROLL, CRect(735, searchY, 735 + 160, searchY + 18), parent,
                  IDC_SEARCH);
    search.SetTextFont(kPageFace, 10, g_clientSetting.bodyColor);
    search.SetWindowText(kSearchPlaceholder);

    const wchar_t* names[5] = {L"标题：", L"分类：", L"账号：", L"密码：", L"描述："};
    for (int i = 0; i < 5; ++i) {
        // Labels every 35 pixels from y 270, at 270, 305, 340, 375 and 410. The fields line up
        // with the first four, and the description box starts at 405.
        labels[i].Create(names[i], WS_CHILD, PageRect(595, 270 + 35 * i, 75, 20), parent);
        SetBodyFont(labels[i]);
    }
    titleField.Create(L"", WS_CHILD, PageRect(640, 270, 150, 20), parent, IDC_ENTRY_TITLE);
    categoryField.Create(L"", WS_CHILD, PageRect(640, 305, 150, 20), parent, IDC_ENTRY_CATEGORY);
    SetBodyFont(titleField);
    SetBodyFont(categoryField);
    accountField.Create(WS_CHILD | ES_READONLY | ES_AUTOHSCROLL, PageRect(640, 340, 260, 20), parent,
                        IDC_ENTRY_ACCOUNT);
    accountField.SetTextFont(kPageFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
    // Shows a fixed grey hint, never the password itself.
    passwordField.Create(L"（请在Norqal中查看）", WS_CHILD, PageRect(640, 375, 150, 20), parent,
                         IDC_ENTRY_PASSWORD);
    passwordField.SetTextFont(kPageFace, g_clientSetting.bodyFontSize, RGB(153, 153, 153));
    textField.Create(WS_CHILD | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, PageRect(640, 405, 240, 140),
                     parent, IDC_ENTRY_TEXT);
    built_ = true;
}

void DataPageLayout::BuildKeyControls(CWnd* parent, CImage* background) {
    keyFrame.Create(L"圆角矩形", WS_CHILD | SS_BLACKRECT, PageRect(590, 430, 42, 120), parent);
    CreatePictureButtons(
        {
            {&keyUpButton, L"上翻", PageRect(595, 440, 75, 20), IDC_BTN_KEY_UP, L"RES\\KeyUp.png", false},
            {&keyDownButton, L"下翻", PageRect(595, 480, 75, 20), IDC_BTN_KEY_DOWN, L"RES\\KeyDown.png",
             false},
            {&keyTipsButton, L"提示", PageRect(603, 520, 75, 20), IDC_BTN_KEY_TIPS, L"RES\\KeyTips.png",
             false},
        },
        parent, background);
    changePinButton.Create(L"修改密码", WS_CHILD | BS_OWNERDRAW, PageRect(800, 375, 80, 20), parent,
                           IDC_BTN_KEY_CHANGE_PIN);
    changePinButton.SetText(L"修改密码");
}

void DataPageLayout::Show(bool show) {
    // Before Build nothing exists, so Show does nothing.
    if (!built_) return;
    const int command = show ? SW_SHOW : SW_HIDE;
    // One of the two add buttons at a time: the items tab is the one the page opens on.
    for (CWnd* control :
         std::initializer_list<CWnd*>{&searchButton, &itemsTab, &notesTab, &addItemButton, &categoryButton,
                                      &editButton, &deleteButton, &entryList, &categoryList, &search,
                                      &titleField, &categoryField, &accountField, &passwordField, &textField})
        control->ShowWindow(command);
    for (CStaticEx& line : lines) line.ShowWindow(command);
    for (CStaticEx& label : labels) label.ShowWindow(command);
    // Showing never touches addNoteButton or searchWhiteButton; only hiding includes them.
    if (!show) {
        addNoteButton.ShowWindow(SW_HIDE);
        searchWhiteButton.ShowWindow(SW_HIDE);
    }
}
