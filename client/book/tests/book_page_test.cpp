// The password-book page against the virtual token of both generations: the lists and their cells,
// search and category filter, the show on the token and its not-found answer, delete, and the
// local updates after the editors (replaced here by doubles that report a save).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "book_page.h"
#include "book_resource.h"
#include "edit_class_dialog.h"
#include "item_editor.h"
#include "job_queue.h"
#include "message_pump.h"
#include "screenshot.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;

// The page with its editors replaced: each reports the save the test set up.
class TestPage : public CBookPage {
public:
    INT_PTR RunItemEditor(CItemEditor& editor) override {
        ++itemEditors;
        if (!editedTitle) return IDCANCEL;
        editor.m_strTitle = editedTitle;
        editor.m_strText = L"changed";
        book::SetField(editor.m_szChosenCatalog, L"work");
        editor.m_nChosenCatalogId = 10001;
        return IDOK;
    }
    INT_PTR RunEditClass(CDialog_EditClass& editor) override {
        renamedFrom = editor.m_strOldCatalog.GetString();
        editor.m_strCatalog = L"office";
        return IDOK;
    }
    INT_PTR Message(const CString& text, UINT, UINT) override {
        messages.push_back(text.GetString());
        return IDOK;
    }
    int itemEditors = 0;
    const wchar_t* editedTitle = nullptr;
    std::wstring renamedFrom;
    std::vector<std::wstring> messages;
};

std::wstring Cell(CListCtrl& list, int row, int column) {
    wchar_t text[260] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 260;
    list.SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

class BookPage : public BookToken {
protected:
    void SetUp() override {
        host_ = ::CreateWindowExW(0, L"STATIC", L"Norqix", WS_POPUP | WS_VISIBLE, 0, 0, 920, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        BookToken::TearDown();
        if (page_.GetSafeHwnd()) page_.DestroyWindow();
        if (host_) ::DestroyWindow(host_);
        host_ = nullptr;
    }
    void AddOnToken(const char* title, const char* catalog, int32_t id) {
        Key(KeyAutoAnswer::kConfirm);
        TOKEN_STATUS s = dev_addSecurityBook(g_hDevice, title, "about it", "me", "", id, catalog, 0);
        while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
        ASSERT_EQ(s, TOKEN_STATUS_OK);
    }
    void Fill(const char16_t* model) {
        Open(model);
        AddOnToken("mailbox", "work", 10001);
        AddOnToken("bank", "money", 10002);
        AddOnToken("market", "money", 10002);
        // The page object outlives the token of the previous round.
        page_.SetReloadFlags();
        page_.messages.clear();
        page_.itemEditors = 0;
        page_.editedTitle = nullptr;
        ASSERT_TRUE(page_.Create(CWnd::FromHandle(host_)));
        page_.ShowWindow(SW_SHOW);
        page_.EnterItemTab();
    }
    void Select(CListCtrl& list, int row) {
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    bool Enabled(int id) { return page_.GetDlgItem(id)->IsWindowEnabled() != FALSE; }

    HWND host_ = nullptr;
    TestPage page_;
};

TEST_F(BookPage, ListsSearchAndFilterOnBothGenerations) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        SetUp();
        Fill(model);
        ASSERT_EQ(page_.m_book.size(), 3u);
        EXPECT_EQ(page_.m_listEntries.GetItemCount(), 3);
        ASSERT_EQ(page_.m_listCatalogs.GetItemCount(), 3);
        EXPECT_EQ(Cell(page_.m_listCatalogs, 0, 0), book::kAllData);
        EXPECT_EQ(Cell(page_.m_listCatalogs, 0, 1), L"[03]");
        EXPECT_EQ(Cell(page_.m_listCatalogs, 1, 0), L"money");
        EXPECT_EQ(Cell(page_.m_listEntries, 0, 0), L"bank");
        EXPECT_EQ(Cell(page_.m_listEntries, 0, 1), L"money");
        EXPECT_EQ(Cell(page_.m_listEntries, 5, 0), L"") << "beyond the list";
        EXPECT_EQ(page_.SelectedEntry(), 0);
        EXPECT_TRUE(Enabled(IDC_BOOK_EDIT));
        CString account;
        page_.GetDlgItem(IDC_BOOK_DETAIL_ACCOUNT)->GetWindowText(account);
        EXPECT_EQ(account, CString(model == book_test::kFirstGen ? L"（请在Norqal中查看）" : L"me"));
        if (model == book_test::kSecondGen) {
            nqx::test::PumpMessagesUntil([] { return false; }, 200);
            nqx::test::SaveScreenshot(L"book_items_second_generation");
        }

        struct Case {
            const wchar_t* typed;
            std::vector<std::wstring> titles;
        };
        const Case cases[] = {
            {L"ma", {L"mailbox", L"market"}},
            {L"Ma", {}},  // case-sensitive
            {L"", {L"bank", L"mailbox", L"market"}},
            {L"请输入搜索标题信息", {L"bank", L"mailbox", L"market"}},  // the placeholder is no text
        };
        for (const Case& c : cases) {
            page_.m_editSearch.SetWindowText(c.typed);
            // Enter in the search box searches.
            MSG enter{page_.m_editSearch.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
            EXPECT_TRUE(page_.PreTranslateMessage(&enter));
            std::vector<std::wstring> shown;
            for (int i = 0; i < page_.m_listEntries.GetItemCount(); ++i)
                shown.push_back(Cell(page_.m_listEntries, i, 0));
            EXPECT_EQ(shown, c.titles) << c.typed;
            EXPECT_EQ(Enabled(IDC_BOOK_EDIT), !c.titles.empty()) << c.typed;
            EXPECT_EQ(page_.SelectedCatalog(), 0);
        }
        page_.m_editSearch.SetWindowText(L"bank");
        MSG other{page_.m_editSearch.GetSafeHwnd(), WM_CHAR, VK_RETURN, 0, 0, {}};
        page_.PreTranslateMessage(&other);
        EXPECT_EQ(page_.m_listEntries.GetItemCount(), 3) << "wParam 13 alone is no search";

        Select(page_.m_listCatalogs, 1);  // "money": two columns, its items
        ASSERT_EQ(page_.m_listEntries.GetItemCount(), 2);
        EXPECT_EQ(Cell(page_.m_listEntries, 1, 0), L"market");
        EXPECT_NE(Cell(page_.m_listEntries, 1, 1), L"money") << "the date column";
    }
}

TEST_F(BookPage, ShowOfAnEntryGoneFromTheTokenReloadsTheList) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        SetUp();
        Fill(model);
        Key(KeyAutoAnswer::kConfirm);
        TOKEN_STATUS s = dev_deleteSecurityBook(g_hDevice, "mailbox");  // behind the page's back
        while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
        ASSERT_EQ(s, TOKEN_STATUS_OK);
        Select(page_.m_listEntries, 1);  // "mailbox": timer 7 sends the show job
        EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return !page_.messages.empty(); }, INFINITE));
        EXPECT_EQ(page_.messages[0],
                  L"密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后将重新刷新密码列表。");
        EXPECT_EQ(page_.m_book.size(), 2u) << "read again";
        EXPECT_EQ(g_JobQueue.GetCount(), 0) << "the reply took its record";
    }
}

TEST_F(BookPage, DeleteEditAndRenameKeepTheListsInStep) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        SetUp();
        Fill(model);
        Key(KeyAutoAnswer::kConfirm);
        Select(page_.m_listEntries, 0);  // "bank"
        page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_DELETE, BN_CLICKED), 0);
        ASSERT_EQ(page_.m_book.size(), 2u);
        EXPECT_EQ(book::FindFirstTitled(page_.m_book, L"bank"), nullptr);
        EXPECT_EQ(Cell(page_.m_listCatalogs, 1, 1), L"[01]") << "money keeps one item";

        Key(KeyAutoAnswer::kCancel);  // cancelled on the token: nothing changes
        Select(page_.m_listEntries, 0);
        page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_DELETE, BN_CLICKED), 0);
        EXPECT_EQ(page_.m_book.size(), 2u);

        Select(page_.m_listEntries, 0);  // "mailbox" edited
        page_.editedTitle = L"post box";
        page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_EDIT, BN_CLICKED), 0);
        EXPECT_EQ(page_.itemEditors, 1);
        ASSERT_NE(book::FindFirstTitled(page_.m_book, L"post box"), nullptr);
        EXPECT_EQ(book::FieldText(book::FindFirstTitled(page_.m_book, L"post box")->szText), L"changed");

        Select(page_.m_listCatalogs, 2);  // "work" renamed
        page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_RENAME_CATALOG, BN_CLICKED), 0);
        EXPECT_EQ(page_.renamedFrom, L"work");
        EXPECT_EQ(book::CountInCatalog(page_.m_book, L"office"), 1);
        EXPECT_EQ(book::CountInCatalog(page_.m_book, L"work"), 0);
    }
}

}  // namespace
