// Page 3's controls: the password book's tabs, lists, search field, entry details and buttons,
// and the token key controls. All are children of the main window, created hidden and disabled
// where the book starts disabled; the book's pages decide what they hold and enable. The search
// field keeps its text within 14 bytes of the ANSI code page.
#pragma once

#include "afxcmn.h"
#include "button_ex.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"

enum DataPageId : UINT {
    IDC_BTN_SEARCH = 1262,
    IDC_BTN_SEARCH_WHITE = 1429,
    IDC_TAB_ITEMS = 1260,
    IDC_TAB_NOTES = 1261,
    IDC_BTN_ADD_ENTRY = 1203,
    IDC_BTN_EDIT_CATEGORIES = 1436,
    IDC_BTN_EDIT_ENTRY = 1204,
    IDC_BTN_DELETE_ENTRY = 1205,
    IDC_ENTRY_LIST = 1087,
    IDC_CATEGORY_LIST = 1437,
    IDC_SEARCH = 1323,
    IDC_ENTRY_TITLE = 1207,
    IDC_ENTRY_CATEGORY = 1314,
    IDC_ENTRY_ACCOUNT = 1319,
    IDC_ENTRY_PASSWORD = 1260,
    IDC_ENTRY_TEXT = 1206,
    IDC_BTN_KEY_UP = 1531,
    IDC_BTN_KEY_DOWN = 1532,
    IDC_BTN_KEY_TIPS = 1533,
    IDC_BTN_KEY_CHANGE_PIN = 1535,
};

inline constexpr wchar_t kSearchPlaceholder[] = L"请输入搜索标题信息";
inline constexpr int kSearchMaxBytes = 14;

// The search field: its placeholder counts as empty, and a text over the limit is put back to
// the last one that fitted.
class SearchField : public CEditEx {
public:
    BOOL OnTextChanged();
    CString m_strSearch;  // the last accepted search text

    DECLARE_MESSAGE_MAP()
};

class DataPageLayout {
public:
    void Build(CWnd* parent, CImage* background);
    void BuildKeyControls(CWnd* parent, CImage* background);
    // The list page's controls; the token key controls stay with the book's key waits.
    void Show(bool show);

    CImgButton searchButton, searchWhiteButton, itemsTab, notesTab;
    CImgButton addNoteButton, addItemButton, categoryButton, editButton, deleteButton;
    CStaticEx lines[4];
    CListCtrl entryList, categoryList;
    SearchField search;
    CStaticEx labels[5];
    CStaticEx titleField, categoryField, passwordField;
    CEditEx accountField;
    CEdit textField;
    CStaticEx keyFrame;
    CImgButton keyUpButton, keyDownButton, keyTipsButton;
    CButtonEx changePinButton;

private:
    bool built_ = false;
};
