// CBookPage: the password-book page of the main window (page 3): the item and note tabs, the
// category list, the search, the details of the selected entry and its show on the token, and the
// add, edit, delete, password change and category rename through the editors. The lists are
// owner-data list views over the page's own copies of the token's records.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afxcmn.h"

#include "atlimage.h"

#include "book_layout.h"
#include "book_lists.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"

class CItemEditor;
class CNoteEditor;
class CDialog_EditClass;
class CDialog_AddPwd;
class DeviceContext;

class CBookPage : public CDialogEx2 {
public:
    // The page reads and changes the book of the token of `device`.
    explicit CBookPage(DeviceContext& device);

    // What the main window does when the page asks for the token connection to be refreshed
    // (CNQLClientDlg::OpenDevice (FALSE)); empty: nothing.
    std::function<void()> m_refreshToken;

    book::Records m_book;          // every item as last read, with the local changes applied
    book::Records m_bookShown;     // what the item list shows, sorted
    book::Records m_bookCatalogs;  // the distinct categories, sorted
    book::Records m_catalogView;   // "全部数据" then the categories
    book::Records m_notes;
    book::Records m_notesShown;
    bool m_bReloadBook = true;
    bool m_bReloadNotes = true;
    bool m_bBookTab = true;
    int m_nShowKind = 0;
    wchar_t m_szShowTitle[15] = {};

    // The tabs: picture buttons, the one of the tab shown drawn pressed. The transparent parts of
    // every picture button show m_pTabBackground (the main window's background picture, not
    // owned), whose top-left corner is the main window's page origin and lies at
    // m_tabBackgroundOrigin in the page's coordinates, or white without it; both are set before
    // Create. The controls are placed relative to that origin.
    CImgButton m_tabItems;
    CImgButton m_tabNotes;
    CImage* m_pTabBackground = nullptr;
    CPoint m_tabBackgroundOrigin;

    // Add (its picture follows the tab), category, edit, delete, search and the token's keys.
    CImgButton m_btnAdd;
    CImgButton m_btnCatalog;
    CImgButton m_btnEdit;
    CImgButton m_btnDelete;
    CImgButton m_btnSearch;
    CImgButton m_btnPageUp;
    CImgButton m_btnPageDown;
    CImgButton m_btnTips;
    CButtonEx m_btnChangePassword;

    CListCtrl m_listEntries;
    CListCtrl m_listCatalogs;
    CEditEx m_editSearch;  // with a grey placeholder that gives way to typing
    CEditEx m_editAccount;
    CString m_strSearch;  // the last search text that fitted

    BOOL Create(CWnd* parent);
    // A token came or went: both lists are read again on the next entry into a tab.
    void SetReloadFlags();
    void EnterItemTab();
    void EnterNoteTab();
    void EnterCurrentTab();
    // The main window's tab message (WM_USER+30, sent by the overview's count bars): wParam 1022
    // or 1151 chooses the item tab, 1023 or 1154 the note tab, and the tab buttons show the choice;
    // the main window then switches to this page, which enters the chosen tab. False for any
    // other wParam, which changes nothing.
    bool ChooseTab(WPARAM control);
    // Shows the page and enters its tab once the main window's page switch has finished; a page
    // hidden again meanwhile reads nothing.
    void ShowPage(bool show);
    void Search();
    void OnCatalogSelected();
    void OnEntrySelected();
    void Add();
    void Edit();
    void Delete();
    void ChangePassword();
    void RenameCatalog();
    void PageToken(bool up);
    // The row the entry list has selected, -1 for none.
    int SelectedEntry() const;
    int SelectedCatalog() const;

    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}

    // The tips on paging the token's screen, run modally.
    virtual void ShowKeyTips();
    // The editors and messages, run modally; tests replace them.
    virtual INT_PTR RunItemEditor(CItemEditor& editor);
    virtual INT_PTR RunNoteEditor(CNoteEditor& editor);
    virtual INT_PTR RunEditClass(CDialog_EditClass& editor);
    virtual INT_PTR RunAddPwd(CDialog_AddPwd& dialog);
    virtual INT_PTR Message(const CString& text, UINT type, UINT icon);
    // Runs a token job in the wait dialog; tests may watch it.
    virtual bool EnsureLogin();

private:
    void PlaceControls();
    void Place(const book::PagePlace& place);
    void SetPicture(CImgButton& button, const wchar_t* picture);
    void ShowItemControls(bool show);
    void PaintBackground(HDC dc);
    bool Reload(UINT job, book::Records& into);
    void MarkTabs();
    void SetColumns(std::initializer_list<std::pair<const wchar_t*, int>> columns);
    // Has the entry list show the rows of `shown` (m_bookShown or m_notesShown).
    void ShowEntries(const book::Records& shown);
    void SelectRow(CListCtrl& list, int row);
    void ClearDetails();
    void SetDetail(int id, const std::wstring& text);
    void EnableEntryButtons(bool enable);
    void FocusEntries();
    void EndPendingWait();
    void ReloadForAnotherToken();
    void RefreshToken();
    void OnShowReply(WPARAM record, LPARAM status);
    void StopPendingShow();
    void ReloadAfterNotFound(uint32_t status);
    std::unique_ptr<CItemEditor> NewItemEditor();
    std::unique_ptr<CNoteEditor> NewNoteEditor();
    void AnswerCell(NMLVDISPINFOW& info, bool catalogs);
    int32_t Now() const;
    bool EntriesHaveCatalogColumn() const { return columns_ == 3 && m_bBookTab; }

    CFont bodyFont_;    // the detail labels and fields
    CImage roundRect_;  // behind the search and the details, premultiplied
    int columns_ = 0;
    const book::Records* entriesDrawn_ = nullptr;  // what the entry list's rows were last drawn from
    bool selecting_ = false;    // a selection the page makes itself runs no list-change handler
    int detailsRow_ = -1;       // the entry row whose details are shown, -1 for none
    bool deleting_ = false;     // a delete's wait runs
    std::wstring listsSerial_;  // the token the lists were read from
    DeviceContext& device_;
};
