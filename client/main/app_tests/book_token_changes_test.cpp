// What the password book shows after the roads that change what the token holds while the book's
// lists are kept: a restore from the backup page (after the page read an emptied token, and after
// a delete made on the page), and a factory reset with the binding after it. The client runs on a
// second-generation virtual token in the test process; the titles are read from the data page's
// list as it draws them.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_store.h"
#include "backup_windows_fixture.h"
#include "book_page.h"
#include "book_resource.h"
#include "client_globals.h"
#include "files/data_folder.h"
#include "main_dlg.h"
#include "main_window_dialogs.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "title_bar_clicks.h"
#include "testsupport/virtual_tokens.h"

namespace {

using backup_test::DialogWith;
using main_window_test::DialogCaptioned;
using main_window_test::TextOf;
using main_window_test::WhenCaptioned;
using nqx::client::BackupStore;
using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::AttachedToken;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;
namespace vbook = nqx::vtoken::book;

constexpr int kDataTab = 1, kBackupTab = 3;

// A token answer that waits for the key, followed to its end (the token confirms by itself).
TOKEN_STATUS Final(TOKEN_STATUS status) {
    for (int i = 0; i < 2000 && status == TOKEN_STATUS_WAIT_KEY; ++i) {
        ::Sleep(2);
        status = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
    }
    return status;
}

// Data the cloud seals for the open token, as the reset and the binding hand it to the token.
std::vector<uint8_t> Sealed(vbook::TokenDataKind kind, std::vector<uint8_t> body, size_t size) {
    std::vector<uint8_t> data = vbook::SealTokenData(
        vbook::BookOptions{}.issuerKey, DeviceContext::Instance().SerialAnsi(), {kind, std::move(body)});
    data.resize(size);
    return data;
}

// The restore dialog of the backup page (its template's first line of text is control 1601).
HWND RestoreDialog() {
    HWND dialog = DialogWith(1601);
    return dialog && ::GetDlgItem(dialog, IDOK) ? dialog : nullptr;
}

class BookTokenChanges : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        folder_ = nqx::files::DataFolder();
        ASSERT_FALSE(folder_.empty());
        main_window_test::RemoveBackups(folder_);
        token_ = &tokens_.Add(kSecondGen, {true, true, true});
        token_->token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
        DeviceContext::Instance().SetFlags({});
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        ASSERT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        PumpMessagesFor(300);
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
        // The home page, as the power-on password step leaves it.
        dlg_->m_pages.SwitchTo(kPageHome);
        PumpMessagesFor(100);
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
        main_window_test::RemoveBackups(folder_);
    }
    // Items put on the token behind the client's back, as another program would.
    static void AddItems(std::initializer_list<const char*> titles) {
        for (const char* title : titles)
            EXPECT_EQ(Final(dev_addSecurityBook(g_hDevice, title, "about it", "me", "", 1, "work", 0)),
                      TOKEN_STATUS_OK)
                << title;
    }
    static void DeleteItems(std::initializer_list<const char*> titles) {
        for (const char* title : titles)
            EXPECT_EQ(Final(dev_deleteSecurityBook(g_hDevice, title)), TOKEN_STATUS_OK) << title;
    }
    // A backup of the token as it is now, on the backup page's list.
    void BackUp() {
        unsigned char* data = nullptr;
        uint32_t length = 0;
        const tagDEVICEINFO info = DeviceContext::Instance().Info();
        ASSERT_EQ(Final(dev_Backup(g_hDevice, &data, &length, info.szModel, info.szFirmware, nullptr, 0)),
                  TOKEN_STATUS_OK);
        nqx::client::AddBackupRequest request;
        request.blob = {data, length};
        request.name = L"before";
        request.now = std::time(nullptr);
        const auto added = BackupStore(folder_).AddBackup(request).status;
        FreeDLLMemory(data);
        ASSERT_EQ(added, nqx::client::BackupStoreStatus::kOk);
    }

    void ClickTab(int tab) {
        ClickTitleBarButton(*dlg_, MainPages::TabButton(tab));
        PumpMessagesFor(50);
    }
    CBookPage& Book() { return *dlg_->m_pages.MadeBookPage(); }
    // The data page as a person looks at it: its tab clicked, the item list read or kept, the
    // titles as the list draws them.
    std::vector<std::wstring> DataPageTitles(size_t expected) {
        ClickTab(kDataTab);
        EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageData);
        if (!dlg_->m_pages.MadeBookPage()) return {L"(no data page)"};
        CBookPage& page = Book();
        // Read: "全部数据" heads the categories.
        PumpMessagesUntil(
            [&] {
                return page.m_listCatalogs.GetItemCount() > 0 &&
                       page.m_listEntries.GetItemCount() == static_cast<int>(expected);
            },
            5000);
        // The first row's show on the token (300 ms after its selection) has its answer.
        PumpMessagesFor(600);
        std::vector<std::wstring> titles;
        for (int row = 0; row < page.m_listEntries.GetItemCount(); ++row)
            titles.emplace_back(page.m_listEntries.GetItemText(row, 0).GetString());
        return titles;
    }
    std::wstring AllDataCount() {
        return std::wstring(Book().m_listCatalogs.GetItemText(0, 0).GetString()) + L" " +
               Book().m_listCatalogs.GetItemText(0, 1).GetString();
    }
    // 恢复数据 on the backup page's first row, 开始 in the restore window; returns what the
    // client said.
    std::wstring RestoreFirstBackup() {
        ClickTab(kBackupTab);
        BackupListPage& backups = dlg_->m_pages.BackupPage();
        EXPECT_EQ(backups.SelectedRow(), 0);
        auto said = std::make_shared<std::wstring>();
        backup_test::WhenDialog(1601, [](HWND) {
            if (HWND dialog = RestoreDialog()) ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        backup_test::WhenDialog(IDC_MSGBOX_TEXT, [said](HWND box) {
            wchar_t text[128] = {};
            ::GetDlgItemTextW(box, IDC_MSGBOX_TEXT, text, 128);
            *said = text;
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        backups.restoreButton.SendMessage(BM_CLICK);  // returns once the restore window closed
        PumpMessagesFor(100);
        return *said;
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    AttachedToken* token_ = nullptr;
    std::wstring folder_;
    std::unique_ptr<CNQLClientDlg> dlg_;
};

// The data page read a token emptied since its backup ("全部数据 [00]"); after the restore the page
// lists the items the token holds again.
TEST_F(BookTokenChanges, AfterARestoreTheDataPageListsTheRestoredItems) {
    AddItems({"mailbox", "bank"});
    BackUp();
    DeleteItems({"mailbox", "bank"});
    ASSERT_TRUE(DataPageTitles(0).empty());
    EXPECT_EQ(AllDataCount(), L"全部数据 [00]");

    EXPECT_EQ(RestoreFirstBackup(), L"恢复成功。");
    EXPECT_EQ(DataPageTitles(2), (std::vector<std::wstring>{L"bank", L"mailbox"}));
    EXPECT_EQ(AllDataCount(), L"全部数据 [02]");
}

// An item deleted on the data page, confirmed on the token: the page keeps its list without it, and
// the restore brings it back onto the list.
TEST_F(BookTokenChanges, AnItemDeletedOnThePageIsListedAgainAfterTheRestore) {
    AddItems({"mailbox", "bank"});
    BackUp();
    ASSERT_EQ(DataPageTitles(2), (std::vector<std::wstring>{L"bank", L"mailbox"}));
    ASSERT_EQ(Book().SelectedEntry(), 0);
    // 删除, confirmed on the token's key.
    Book().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOOK_DELETE, BN_CLICKED), 0);
    PumpMessagesFor(100);
    ASSERT_EQ(DataPageTitles(1), std::vector<std::wstring>{L"mailbox"});

    EXPECT_EQ(RestoreFirstBackup(), L"恢复成功。");
    EXPECT_EQ(DataPageTitles(2), (std::vector<std::wstring>{L"bank", L"mailbox"}));
}

// An item's edit saved with another item's title: the token takes the new description and refuses
// the title, and the person leaves the editor. The page shows the item as the token now holds it.
TEST_F(BookTokenChanges, AnEditLeftAfterTheTokenTookItShowsTheItemAsTheTokenHoldsIt) {
    constexpr int kTitleEdit = 1477, kTextEdit = 1486;
    AddItems({"mailbox", "bank"});
    ASSERT_EQ(DataPageTitles(2), (std::vector<std::wstring>{L"bank", L"mailbox"}));
    ASSERT_EQ(Book().SelectedEntry(), 0);
    auto refused = std::make_shared<std::wstring>();
    WhenCaptioned(L"编辑 - bank", [refused](HWND editor) {
        ::SetDlgItemTextW(editor, kTitleEdit, L"mailbox");
        ::SetDlgItemTextW(editor, kTextEdit, L"new branch");
        backup_test::WhenDialog(IDC_MSGBOX_TEXT, [refused, editor](HWND box) {
            wchar_t text[128] = {};
            ::GetDlgItemTextW(box, IDC_MSGBOX_TEXT, text, 128);
            *refused = text;
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            duitest::RunLater([editor] { ::PostMessageW(editor, WM_COMMAND, IDCANCEL, 0); }, 300);
        });
        ::PostMessageW(editor, WM_COMMAND, IDOK, 0);
    });
    Book().GetDlgItem(IDC_BOOK_EDIT)->SendMessage(BM_CLICK);
    PumpMessagesFor(200);
    EXPECT_EQ(refused->find(L"标题已存在"), 0u) << *refused;

    EXPECT_EQ(DataPageTitles(2), (std::vector<std::wstring>{L"bank", L"mailbox"}));
    EXPECT_EQ(TextOf(Book().GetDlgItem(IDC_BOOK_DETAIL_TITLE)->m_hWnd), L"bank");
    EXPECT_EQ(TextOf(Book().GetDlgItem(IDC_BOOK_DETAIL_TEXT)->m_hWnd), L"new branch");
}

// A factory reset confirmed on the token, then the binding after it, each followed by what the
// account windows then ask of the main window, then the new power-on password: the data page shows
// the emptied token, not the items it read before.
TEST_F(BookTokenChanges, AfterAFactoryResetAndTheBindingTheDataPageListsNothing) {
    AddItems({"mailbox", "bank"});
    ASSERT_EQ(DataPageTitles(2).size(), 2u);

    const std::vector<uint8_t> reset = Sealed(vbook::TokenDataKind::kFactoryReset, {}, 1024);
    ASSERT_EQ(Final(dev_Activate(g_hDevice, reset.data(), static_cast<uint32_t>(reset.size()))),
              TOKEN_STATUS_OK);
    dlg_->ShowSetPinPage();
    PumpMessagesFor(100);
    EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageBindLogin);  // the reset took the user key
    const std::vector<uint8_t> userKey =
        Sealed(vbook::TokenDataKind::kUserKey, std::vector<uint8_t>(32, 0xA5), 512);
    ASSERT_EQ(dev_Activate(g_hDevice, userKey.data(), static_cast<uint32_t>(userKey.size())),
              TOKEN_STATUS_OK);
    dlg_->ShowSetPinPage();
    PumpMessagesFor(100);
    EXPECT_EQ(dlg_->m_pages.CurrentPage(), kPageSetPin);
    bool flag = false;
    int result = -1;
    dlg_->SetPowerOnPin(L"24681357", &flag, &result);
    PumpMessagesFor(200);
    ASSERT_EQ(dlg_->m_pages.CurrentPage(), kPageHome);

    EXPECT_TRUE(DataPageTitles(0).empty());
    EXPECT_EQ(AllDataCount(), L"全部数据 [00]");
}

}  // namespace
