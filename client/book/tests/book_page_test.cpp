// The password-book page against the virtual token of both generations: the lists and their cells,
// search and category filter, the show on the token and its not-found answer, delete, and the
// local updates after the editors (replaced here by doubles that report a save).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "book_page.h"
#include "book_resource.h"
#include "canvas.h"
#include "edit_class_dialog.h"
#include "key_input.h"
#include "item_editor.h"
#include "job_queue.h"
#include "message_pump.h"
#include "win/handles.h"
#include "screenshot.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;

// The page with its editors replaced: each reports the save the test set up.
class TestPage : public CBookPage {
public:
    TestPage() : CBookPage(DeviceContext::Instance()) {}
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
            page_.m_editSearch.SetFocus();
            nqx::test::PostKey(VK_RETURN);
            book_test::PumpAsTheProgram();
            std::vector<std::wstring> shown;
            for (int i = 0; i < page_.m_listEntries.GetItemCount(); ++i)
                shown.push_back(Cell(page_.m_listEntries, i, 0));
            EXPECT_EQ(shown, c.titles) << c.typed;
            EXPECT_EQ(Enabled(IDC_BOOK_EDIT), !c.titles.empty()) << c.typed;
            // The password change is offered only for a selected item of the second generation.
            const bool changeShown = page_.GetDlgItem(IDC_BOOK_CHANGE_PASSWORD)->IsWindowVisible() != FALSE;
            EXPECT_EQ(changeShown, model == book_test::kSecondGen && !c.titles.empty()) << c.typed;
            EXPECT_EQ(Enabled(IDC_BOOK_CHANGE_PASSWORD), changeShown) << c.typed;
            EXPECT_EQ(page_.SelectedCatalog(), 0);
        }
        page_.m_editSearch.SetWindowText(L"bank");
        MSG other{page_.m_editSearch.GetSafeHwnd(), WM_CHAR, VK_RETURN, 0, 0, {}};
        page_.PreTranslateMessage(&other);
        EXPECT_EQ(page_.m_listEntries.GetItemCount(), 3) << "wParam 13 alone is no search";

        // Escape is not the page's to take: it goes on to the window that holds the page (in the
        // program, the main window with its exit question), and the page stays.
        struct Holder : CWnd {
            bool sawEscape = false;
            BOOL PreTranslateMessage(MSG* m) override {
                if (m->message != WM_KEYDOWN || m->wParam != VK_ESCAPE) return FALSE;
                sawEscape = true;
                return TRUE;
            }
        } holder;
        holder.Attach(host_);
        page_.m_editSearch.SetFocus();
        nqx::test::PostKey(VK_ESCAPE);
        book_test::PumpAsTheProgram();
        holder.Detach();
        EXPECT_TRUE(holder.sawEscape);
        EXPECT_TRUE(page_.IsWindowVisible());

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
        // The list read again selects its first row, whose show job follows 300 ms later (on a loaded
        // machine it may already be queued): let it end. A record no reply took stays in the queue.
        nqx::test::PumpMessagesUntil([] { return g_JobQueue.GetCount() == 0; }, 5000);
        EXPECT_EQ(g_JobQueue.GetCount(), 0) << "the reply took its record";
    }
}

// The show on the token waits until the power-on password was entered, and shows the entry that
// was selected when its timer fired, even if the selection moved on before the worker ran. The
// command thread is held so that the queued job can be seen and the page changed meanwhile.
TEST_F(BookPage, ShowOnTheTokenNeedsTheLoginAndKeepsTheTitleItWasQueuedWith) {
    Fill(book_test::kFirstGen);
    // Firmware that knows the power-on password, set on the token but not entered yet.
    DeviceContext::Instance().SetFirmware(L"1.02.003");
    token_->book->SetPowerOnPassword("2468");
    // The token's sequence is held by a job of its own until the selection has moved on.
    nqx::win::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(DeviceContext::Instance().Runner().Post(
        [event = held.get()] { ::WaitForSingleObject(event, 10000); }));
    Select(page_.m_listEntries, 1);
    nqx::test::PumpMessagesFor(800);
    EXPECT_EQ(g_JobQueue.GetCount(), 0) << "no show before the login";

    ASSERT_EQ(token_->book->EnterOnToken("2468"), TOKEN_STATUS_OK);
    // The page asks the token on its sequence whether the password was entered: once that question
    // is queued, a second hold goes in behind it and the first gives way, so the show job waits.
    nqx::win::UniqueHandle heldAgain(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    static HANDLE first, second;
    static size_t queued;  // the first hold, and the earlier question left behind it
    first = held.get();
    second = heldAgain.get();
    queued = DeviceContext::Instance().Runner().Pending();
    const UINT_PTR swap = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        if (DeviceContext::Instance().Runner().Pending() <= queued) return;
        ::KillTimer(nullptr, id);
        DeviceContext::Instance().Runner().Post([] { ::WaitForSingleObject(second, 10000); });
        ::SetEvent(first);
    });
    Select(page_.m_listEntries, 2);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([] { return g_JobQueue.GetCount() == 1; }, 5000));
    ::KillTimer(nullptr, swap);
    // The next selection's title, before the worker read the queued one.
    book::SetField(page_.m_szShowTitle, L"gone");
    ::SetEvent(heldAgain.get());
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([] { return g_JobQueue.GetCount() == 0; }, 5000));
    nqx::test::PumpMessagesFor(100);
    EXPECT_TRUE(page_.messages.empty()) << "the entry queued was found on the token";
}

std::vector<std::pair<std::wstring, int>> Columns(CListCtrl& list) {
    std::vector<std::pair<std::wstring, int>> columns;
    const int count = list.GetHeaderCtrl()->GetItemCount();
    for (int i = 0; i < count; ++i) {
        wchar_t text[32] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = 32;
        list.SendMessage(LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        columns.emplace_back(text, column.cx);
    }
    return columns;
}

// The columns are changed in place and the lists repainted once per change: each step leaves the
// columns of its tab or filter, a visible list and a scroll range that fits its rows.
TEST_F(BookPage, TabsAndFiltersLeaveTheirColumnsAndAVisibleListThatScrollsItsRows) {
    Fill(book_test::kSecondGen);
    for (int i = 0; i < 30; ++i) {  // enough rows for a scroll bar
        const std::string title = "site" + std::to_string(i);
        AddOnToken(title.c_str(), "web", 10003);
    }
    page_.SetReloadFlags();
    page_.EnterItemTab();
    using Layout = std::vector<std::pair<std::wstring, int>>;
    const Layout items{{L"标题", 145}, {L"分类", 95}, {L"修订日期", 118}};
    struct Step {
        const wchar_t* what;
        std::function<void()> run;
        Layout columns;
        int rows;
    };
    const Step steps[] = {
        {L"item tab", [] {}, items, 33},
        {L"note tab", [&] { page_.EnterNoteTab(); }, {{L"标题", 140}, {L"内容", 280}, {L"修订日期", 118}}, 0},
        {L"item tab again", [&] { page_.EnterItemTab(); }, items, 33},
        {L"one category", [&] { Select(page_.m_listCatalogs, 1); }, {{L"标题", 240}, {L"修订日期", 118}}, 2},
        {L"search",
         [&] {
             page_.m_editSearch.SetWindowText(L"site2");
             page_.Search();
         },
         items, 11},
        {L"search for nothing",
         [&] {
             page_.m_editSearch.SetWindowText(L"none");
             page_.Search();
         },
         items, 0},
    };
    for (const Step& step : steps) {
        step.run();
        page_.UpdateWindow();
        EXPECT_EQ(Columns(page_.m_listEntries), step.columns) << step.what;
        EXPECT_EQ(page_.m_listEntries.GetItemCount(), step.rows) << step.what;
        EXPECT_TRUE(page_.m_listEntries.IsWindowVisible()) << step.what;
        EXPECT_EQ(page_.m_listCatalogs.IsWindowVisible() != FALSE, page_.m_bBookTab) << step.what;
        SCROLLINFO bar{};
        bar.cbSize = sizeof(bar);
        bar.fMask = SIF_RANGE | SIF_PAGE;
        const bool scrolls = (page_.m_listEntries.GetStyle() & WS_VSCROLL) != 0;
        if (::GetScrollInfo(page_.m_listEntries.m_hWnd, SB_VERT, &bar) && scrolls) {
            EXPECT_EQ(bar.nMax + 1, step.rows) << step.what;
        }
        const int perPage = static_cast<int>(page_.m_listEntries.SendMessage(LVM_GETCOUNTPERPAGE, 0, 0));
        EXPECT_EQ(scrolls, step.rows > perPage) << step.what;
        RECT invalid{};
        EXPECT_FALSE(::GetUpdateRect(page_.m_listEntries.m_hWnd, &invalid, FALSE)) << "drawn: " << step.what;
    }
}

// A keystroke redraws the entry list only when its rows change, an edited row included.
TEST_F(BookPage, SearchRedrawsTheEntriesOnlyWhenTheirRowsChange) {
    Fill(book_test::kSecondGen);
    struct Case {
        const wchar_t* typed;
        bool edit;  // a record shown changed first
        bool redraws;
    };
    const Case cases[] = {
        {L"ma", false, true}, {L"ma", false, false},  {L"m", false, false},  // mailbox, market
        {L"ma", true, true},  {L"bank", false, true}, {L"", false, true},
    };
    for (const Case& c : cases) {
        page_.UpdateWindow();
        if (c.edit) book::FindFirstTitled(page_.m_book, L"market")->tModified += 60;
        page_.m_editSearch.SetWindowText(c.typed);
        page_.Search();
        EXPECT_EQ(::GetUpdateRect(page_.m_listEntries.m_hWnd, nullptr, FALSE) != FALSE, c.redraws) << c.typed;
    }

    // Rows left as they are still bring the selection and the details back to the first row.
    auto title = [&] {
        CString text;
        page_.GetDlgItem(IDC_BOOK_DETAIL_TITLE)->GetWindowText(text);
        return std::wstring(text.GetString());
    };
    ASSERT_GE(page_.m_bookShown.size(), 2u);
    const std::wstring first = book::FieldText(page_.m_bookShown[0].szTitle);
    const std::wstring second = book::FieldText(page_.m_bookShown[1].szTitle);
    EXPECT_EQ(title(), first);
    page_.m_listEntries.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(title(), second);
    page_.Search();
    EXPECT_EQ(page_.SelectedEntry(), 0);
    EXPECT_EQ(title(), first);
}

// The tab buttons show the tab entered, and the main window's tab message chooses the tab the
// page enters when it is shown next.
TEST_F(BookPage, TabButtonsShowTheTabAndTheMainWindowsTabMessageChoosesIt) {
    Fill(book_test::kSecondGen);
    for (CImgButton* tab : {&page_.m_tabItems, &page_.m_tabNotes}) {
        EXPECT_EQ(tab->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
        ASSERT_TRUE(tab->HasImage());
        CRect r;
        tab->GetClientRect(&r);
        EXPECT_EQ(r.Width(), 150) << "one frame of four";
        EXPECT_EQ(r.Height(), 35);
    }
    EXPECT_TRUE(page_.m_tabItems.IsChecked());
    EXPECT_FALSE(page_.m_tabNotes.IsChecked());
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_TAB_NOTES, BN_CLICKED), 0);
    EXPECT_FALSE(page_.m_bBookTab);
    EXPECT_FALSE(page_.m_tabItems.IsChecked());
    EXPECT_TRUE(page_.m_tabNotes.IsChecked());

    struct Case {
        WPARAM control;
        bool known;
        bool items;  // the tab chosen afterwards
    };
    const Case cases[] = {
        {1022, true, true},  {1023, true, false},  {1151, true, true},
        {1154, true, false}, {1045, false, false}, {0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_.ChooseTab(c.control), c.known) << c.control;
        EXPECT_EQ(page_.m_bBookTab, c.items) << c.control;
        EXPECT_EQ(page_.m_tabItems.IsChecked(), c.items) << c.control;
        EXPECT_EQ(page_.m_tabNotes.IsChecked(), !c.items) << c.control;
    }
    page_.ChooseTab(1022);
    page_.ShowPage(false);
    page_.ShowPage(true);  // the main window's switch to the page enters the chosen tab
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return page_.m_listCatalogs.IsWindowVisible(); }));
    EXPECT_EQ(Columns(page_.m_listEntries)[1].first, L"分类");
}

// Tab walks the page's stops, and each shows that it has the keyboard: what the display shows of the
// control changes as the keyboard comes and goes.
TEST_F(BookPage, EachTabStopWithTheKeyboardIsDrawnMarked) {
    // The page placed as the main window places it, wholly on the display.
    ::SetWindowPos(host_, nullptr, 0, 0, 920, 620, SWP_NOZORDER);
    page_.m_tabBackgroundOrigin = CPoint(0, -141);
    Fill(book_test::kSecondGen);
    page_.SetWindowPos(nullptr, 0, 141, 900, 459, SWP_NOZORDER);
    nqx::test::PumpMessagesUntil([&] { return page_.m_listEntries.GetItemCount() > 0; });
    ::SetActiveWindow(host_);
    page_.m_tabItems.SetFocus();
    nqx::test::PumpAsTheProgramFor(100);
    std::vector<HWND> stops;
    std::string unmarked;
    for (int i = 0; i < 20; ++i) {
        const HWND stop = ::GetFocus();
        ASSERT_TRUE(stop && ::IsChild(page_.m_hWnd, stop)) << "Tab left the page after " << stops.size();
        if (std::find(stops.begin(), stops.end(), stop) != stops.end()) break;
        stops.push_back(stop);
        const std::vector<COLORREF> focused = nqx::test::ShownPixels(stop);
        nqx::test::PostKey(VK_TAB);
        nqx::test::PumpAsTheProgramFor(50);
        if (::GetFocus() == stop || nqx::test::ShownPixels(stop) == focused)
            unmarked += std::to_string(::GetDlgCtrlID(stop)) + " ";
    }
    EXPECT_GE(stops.size(), 5u);
    EXPECT_EQ(unmarked, "") << "stops drawn alike with and without the keyboard";
}

// 删除 clicked within the show's 300 ms after a selection, and once more while its wait runs: the
// token's key deletes the entry once, and no "not found" box tells the person it vanished otherwise.
TEST_F(BookPage, DeleteRightAfterASelectionDeletesOnceAndSaysNothingFalse) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        SCOPED_TRACE(model[0] == u'Q' ? "second generation" : "first generation");
        TearDown();
        SetUp();
        Fill(model);
        Key(KeyAutoAnswer::kNone);
        // The key is pressed once the token waits for it and the show's time has passed.
        std::thread press([token = token_] {
            for (int i = 0; i < 400 && token->token->keyPress().Poll() != nqx::vtoken::KeyWaitState::kWaiting;
                 ++i)
                ::Sleep(25);
            ::Sleep(700);
            token->token->PressKey();
        });
        Select(page_.m_listEntries, 0);  // "bank"
        const HWND button = page_.GetDlgItem(IDC_BOOK_DELETE)->GetSafeHwnd();
        ::PostMessageW(button, BM_CLICK, 0, 0);
        ::PostMessageW(button, BM_CLICK, 0, 0);
        nqx::test::PumpMessagesFor(50);  // the clicks, the wait and what its end starts
        press.join();
        nqx::test::PumpMessagesUntil([] { return g_JobQueue.GetCount() == 0; }, 5000);
        nqx::test::PumpMessagesFor(600);  // a show still due would be sent and answered by now
        EXPECT_TRUE(page_.messages.empty()) << (page_.messages.empty() ? std::wstring() : page_.messages[0]);
        EXPECT_EQ(book::FindFirstTitled(page_.m_book, L"bank"), nullptr);
        EXPECT_EQ(page_.m_book.size(), 2u);
        EXPECT_EQ(Listed(WM_JOB_ENUM_BOOK).size(), 2u) << "one entry deleted on the token";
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

// Every control of the page lies where the layout puts it relative to the main window's page
// origin, with the page placed as the main window places it (141 pixels below the origin).
TEST_F(BookPage, ControlsLieWhereTheLayoutPutsThemRelativeToThePageOrigin) {
    ::SetWindowPos(host_, nullptr, 0, 0, 920, 620, SWP_NOZORDER);
    page_.m_tabBackgroundOrigin = CPoint(0, -141);
    Fill(book_test::kSecondGen);
    page_.SetWindowPos(nullptr, 0, 141, 900, 459, SWP_NOZORDER);
    const int searchX = 735 - g_clientSetting.pageOriginX;  // the search field's x is absolute
    struct Place {
        int id;
        CRect rect;  // x, y, right, bottom
    };
    auto at = [](int x, int y, int cx, int cy) { return CRect(x, y, x + cx, y + cy); };
    const Place places[] = {
        {IDC_BOOK_TAB_ITEMS, at(10, 155, 150, 35)},
        {IDC_BOOK_TAB_NOTES, at(160, 155, 150, 35)},
        {IDC_BOOK_SEARCH, at(693, 203, 22, 19)},
        {IDC_BOOK_SEARCH_EDIT, at(searchX, 204, 160, 18)},
        {IDC_BOOK_LINE_LONG, at(40, 230, 820, 1)},
        {IDC_BOOK_LINE_FULL, at(0, 230, 900, 1)},
        {IDC_BOOK_LINE_DETAILS, at(583, 240, 1, 350)},
        {IDC_BOOK_LINE_CATALOGS, at(207, 240, 1, 350)},
        {IDC_BOOK_ADD, at(20, 202, 52, 30)},
        {IDC_BOOK_RENAME_CATALOG, at(111, 202, 52, 30)},
        {IDC_BOOK_EDIT, at(586, 570, 157, 30)},
        {IDC_BOOK_DELETE, at(744, 570, 105, 30)},
        {IDC_BOOK_ENTRIES, at(208, 240, 367, 352)},
        {IDC_BOOK_CATALOGS, at(10, 240, 196, 352)},
        {IDC_BOOK_LABEL_TITLE, at(595, 270, 75, 20)},
        {IDC_BOOK_DETAIL_TITLE, at(640, 270, 150, 20)},
        {IDC_BOOK_LABEL_CATALOG, at(595, 305, 75, 20)},
        {IDC_BOOK_DETAIL_CATALOG, at(640, 305, 150, 20)},
        {IDC_BOOK_LABEL_ACCOUNT, at(595, 340, 75, 20)},
        {IDC_BOOK_DETAIL_ACCOUNT, at(640, 340, 260, 20)},
        {IDC_BOOK_LABEL_PASSWORD, at(595, 375, 75, 20)},
        {IDC_BOOK_DETAIL_PASSWORD, at(640, 375, 150, 20)},
        {IDC_BOOK_LABEL_TEXT, at(595, 410, 75, 20)},
        {IDC_BOOK_DETAIL_TEXT, at(640, 405, 240, 140)},
        {IDC_BOOK_KEY_FRAME, at(590, 430, 42, 120)},
        {IDC_BOOK_PAGE_UP, at(595, 440, 75, 20)},
        {IDC_BOOK_PAGE_DOWN, at(595, 480, 75, 20)},
        {IDC_BOOK_TIPS, at(603, 520, 75, 20)},
        {IDC_BOOK_CHANGE_PASSWORD, at(800, 375, 80, 20)},
        // The revision date has its label, in the labels' column, and stands beside it.
        {IDC_BOOK_LABEL_DATE, at(595, 548, 75, 20)},
        {IDC_BOOK_DETAIL_DATE, at(670, 548, 210, 20)},
    };
    auto placeOf = [&](int id) {
        CRect r;
        page_.GetDlgItem(id)->GetWindowRect(&r);
        page_.ScreenToClient(&r);
        r.OffsetRect(0, 141);  // from the page window to the page origin
        return r;
    };
    for (const Place& p : places) EXPECT_EQ(placeOf(p.id), p.rect) << p.id;

    // Picture buttons keep the size of one frame of their pictures, so the pictures must load.
    for (CImgButton* b : {&page_.m_btnAdd, &page_.m_btnCatalog, &page_.m_btnEdit, &page_.m_btnDelete,
                          &page_.m_btnSearch, &page_.m_btnPageUp, &page_.m_btnPageDown, &page_.m_btnTips})
        EXPECT_TRUE(b->HasImage()) << b->GetDlgCtrlID();
    CString password;
    page_.GetDlgItem(IDC_BOOK_DETAIL_PASSWORD)->GetWindowText(password);
    EXPECT_EQ(password, CString(L"（请在Norqal中查看）"));
    for (int id : {IDC_BOOK_LABEL_TITLE, IDC_BOOK_LABEL_PASSWORD, IDC_BOOK_DETAIL_PASSWORD, IDC_BOOK_PAGE_UP,
                   IDC_BOOK_LABEL_DATE, IDC_BOOK_DETAIL_DATE})
        EXPECT_TRUE(page_.GetDlgItem(id)->IsWindowVisible()) << id;
    CString dateLabel;
    page_.GetDlgItem(IDC_BOOK_LABEL_DATE)->GetWindowText(dateLabel);
    EXPECT_EQ(dateLabel, CString(L"修订日期："));
    page_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    nqx::test::PumpMessagesUntil([] { return false; }, 200);
    nqx::test::SaveScreenshot(L"book_page_layout_items");

    // The note tab has no category list: the entry list takes its own place, and the item-only
    // details go.
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_TAB_NOTES, BN_CLICKED), 0);
    EXPECT_EQ(placeOf(IDC_BOOK_ENTRIES), at(161, 240, 414, 352));
    for (int id :
         {IDC_BOOK_CATALOGS, IDC_BOOK_LABEL_PASSWORD, IDC_BOOK_DETAIL_PASSWORD, IDC_BOOK_LABEL_ACCOUNT})
        EXPECT_FALSE(page_.GetDlgItem(id)->IsWindowVisible()) << id;
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_TAB_ITEMS, BN_CLICKED), 0);
    EXPECT_EQ(placeOf(IDC_BOOK_ENTRIES), at(208, 240, 367, 352));
    EXPECT_TRUE(page_.GetDlgItem(IDC_BOOK_DETAIL_PASSWORD)->IsWindowVisible());
}
