// The device overview of both token generations and the backup list page, in the main window of
// the test process against virtual tokens, driven through its tabs, buttons and keys.
#include <windows.h>

#include <dbt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "action_log.h"
#include "backup/backup_store.h"
#include "book_page.h"
#include "backup_windows_fixture.h"
#include "canvas.h"
#include "client_globals.h"
#include "files/data_folder.h"
#include "main_dlg.h"
#include "main_window_dialogs.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "screenshot.h"
#include "title_bar_clicks.h"
#include "testsupport/virtual_tokens.h"
#include "text/utf8.h"

namespace {

using nqx::client::BackupStore;
using nqx::client::RecordText;
using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;
using nqx::vtoken::test::VirtualTokens;

std::wstring TextOf(const CWnd& control) {
    wchar_t text[600] = {};
    ::GetWindowTextW(control.m_hWnd, text, 600);
    return text;
}

RECT InParent(const CWnd& control) {
    RECT r{};
    ::GetWindowRect(control.m_hWnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(control.m_hWnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Shown(const CWnd& control) {
    return control.m_hWnd && ::IsWindowVisible(control.m_hWnd);
}

bool Enabled(const CWnd& control) {
    return control.m_hWnd && ::IsWindowEnabled(control.m_hWnd);
}

void Click(CWnd& button) {
    button.SendMessage(BM_CLICK);
    PumpMessagesFor(50);
}

void ClickTab(CNQLClientDlg& dlg, int tab) {
    ClickTitleBarButton(dlg, MainPages::TabButton(tab));
    PumpMessagesFor(50);
}

void PressKey(CWnd& control, UINT key) {
    control.SendMessage(WM_KEYDOWN, key, 0);
    control.SendMessage(WM_KEYUP, key, 0xC0000001);
    PumpMessagesFor(50);
}

std::wstring Setting(const wchar_t* serial, const wchar_t* key) {
    wchar_t value[2048] = {};
    ReadConfigFun(serial, key, value, sizeof value);
    return value;
}

class MainWindowPages : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        folder_ = nqx::files::DataFolder();
        ASSERT_FALSE(folder_.empty());
        RemoveBackups();
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
        RemoveBackups();
    }
    CNQLClientDlg& Open(BackupPageHandlers* handlers = nullptr) {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        dlg_->m_pages.BackupPage().SetHandlers(handlers);
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        dlg_->m_pages.BackupPage().SetHandlers(handlers);
        PumpMessagesFor(300);
        return *dlg_;
    }
    // The second generation's overview, as the power-on password step leaves it.
    void ShowNewGenHome() {
        dlg_->m_pages.SwitchTo(kPageHome);
        PumpMessagesFor(100);
    }
    void RemoveBackups() { main_window_test::RemoveBackups(folder_); }
    // Three backups an hour apart; the newest is the last added.
    void AddBackups() {
        struct Backup {
            const wchar_t* name;
            std::wstring note;
            int32_t notes, items;
        } backups[] = {
            {L"周一备份", L"", 1, 10},
            {L"换电脑之前的备份", L"第一行\r\n第二行", 2, 20},
            {L"一二三四五六七八九十一二三四五六", std::wstring(60, L'注'), 3, 30},
        };
        const std::vector<uint8_t> blob(64, 0xA5);
        int64_t now = 1765700000;
        for (const Backup& b : backups) {
            nqx::client::AddBackupRequest request;
            request.blob = blob;
            request.token.informationValid = true;
            request.token.firmware = L"1.02.003";
            request.token.serial = L"NQ16000000000001";
            request.token.noteCount = b.notes;
            request.token.bookCount = b.items;
            request.name = b.name;
            request.note = b.note;
            request.now = now += 3600;
            ASSERT_EQ(BackupStore(folder_).AddBackup(request).status, nqx::client::BackupStoreStatus::kOk);
        }
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::wstring folder_;
    std::unique_ptr<CNQLClientDlg> dlg_;
};

TEST_F(MainWindowPages, FirstGenerationOverviewShowsTheTokenItsBindingAndATickingClock) {
    struct Case {
        bool bound;
        const wchar_t* binding;
    } cases[] = {{false, L"未绑定"}, {true, L"已绑定"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        tokens.Add(kFirstGen, {.activated = true, .userKey = c.bound});
        CNQLClientDlg& dlg = Open();
        ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
        OverviewExtras& page = dlg.m_pages.Extras();
        EXPECT_EQ(TextOf(dlg.m_pages.OverviewValue(0)), L"NQ16 0000 0000 0001");
        EXPECT_EQ(TextOf(dlg.m_pages.OverviewValue(1)), L"N6E-7702");
        EXPECT_EQ(TextOf(dlg.m_pages.OverviewValue(4)), L"1.02.003");
        EXPECT_TRUE(Shown(page.bindingLabel));
        EXPECT_EQ(TextOf(page.bindingValue), c.binding);
        EXPECT_EQ(Shown(page.bindButton), !c.bound);
        EXPECT_EQ(dlg.m_reminders.Bound(), c.bound);
        EXPECT_FALSE(Shown(dlg.m_pages.Firmware().m_upgrade));
        EXPECT_FALSE(Shown(page.renameButton));

        // The bars carry the counters and answer clicks once the token is known.
        wchar_t items[32];
        std::swprintf(items, 32, L"%u/%u", g_deviceInfo.nBookCount, g_deviceInfo.nBookCapacity);
        EXPECT_EQ(TextOf(dlg.m_pages.OverviewCounter(0)), items);
        EXPECT_EQ(page.itemBar.GetUpper(), static_cast<int>(g_deviceInfo.nBookCapacity));
        EXPECT_EQ(page.itemBar.GetPos(), static_cast<int>(g_deviceInfo.nBookCount));
        EXPECT_TRUE(Shown(page.itemBar) && Enabled(page.itemBar) && Enabled(page.noteBar));

        // The clock runs: it shows the PC's time less the token's lag, and moves on.
        EXPECT_TRUE(Shown(page.clockValue));
        const std::wstring first = TextOf(page.clockValue);
        const int64_t now = std::time(nullptr);
        EXPECT_TRUE(first == TokenClockText(now, g_deviceInfo.nDeviceTime) ||
                    first == TokenClockText(now - 1, g_deviceInfo.nDeviceTime))
            << first.c_str();
        EXPECT_TRUE(PumpMessagesUntil([&] { return TextOf(page.clockValue) != first; }, 2500));
        if (!c.bound) nqx::test::SaveScreenshot(L"overview_first_generation");

        // Leaving the page stops the clock with it.
        ClickTab(dlg, 2);
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageFirmware);
        EXPECT_FALSE(page.clockValue.Running());
        EXPECT_FALSE(Shown(page.bindingValue));
        dlg.DestroyWindow();
        dlg_.reset();
    }
}

TEST_F(MainWindowPages, SecondGenerationOverviewSwitchesOnTheScheduledBackupOnFirstSightOnly) {
    tokens_.Add(kSecondGen);
    const wchar_t serial[] = L"NQ16000000000001";
    // Seen before, switched off: its settings stay.
    WriteConfigFun(serial, L"IsAutoBackup", L"FALSE");
    WriteConfigFun(serial, L"PrevBackupTime", L"12345");
    WriteConfigFun(serial, L"BackupInterval", L"30");
    CNQLClientDlg& dlg = Open();
    ASSERT_TRUE(g_bNewGenDevice);
    ShowNewGenHome();
    EXPECT_EQ(Setting(serial, L"IsAutoBackup"), L"FALSE");
    EXPECT_EQ(Setting(serial, L"PrevBackupTime"), L"12345");
    EXPECT_EQ(Setting(serial, L"BackupInterval"), L"30");

    // Never seen: on, weekly, from now.
    WriteConfigFun(serial, L"IsAutoBackup", L"");
    const unsigned long before = static_cast<unsigned long>(std::time(nullptr));
    ShowNewGenHome();
    const unsigned long after = static_cast<unsigned long>(std::time(nullptr));
    EXPECT_EQ(Setting(serial, L"IsAutoBackup"), L"TRUE");
    EXPECT_EQ(Setting(serial, L"BackupInterval"), L"7");
    // The time of the showing, however long a loaded machine took for it.
    const unsigned long at = std::wcstoul(Setting(serial, L"PrevBackupTime").c_str(), nullptr, 10);
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);

    OverviewExtras& page = dlg.m_pages.Extras();
    EXPECT_TRUE(dlg.m_pages.NewGenPicture().IsWindowVisible());
    EXPECT_FALSE(dlg.m_pages.OverviewPicture().IsWindowVisible());
    EXPECT_FALSE(Shown(page.bindingLabel));
    EXPECT_FALSE(Shown(page.bindButton));
    EXPECT_TRUE(Shown(page.renameButton));
    EXPECT_FALSE(Shown(page.pinButton));
    EXPECT_TRUE(Shown(page.clockValue) && page.clockValue.Running());
    EXPECT_TRUE(Shown(page.noteBar));
    EXPECT_EQ(page.noteBar.GetUpper(), static_cast<int>(g_deviceInfo.nNoteCapacity));
    EXPECT_TRUE(dlg.m_reminders.BackupReminderArmed());
    nqx::test::SaveScreenshot(L"overview_second_generation");
}

// The power-on password can be changed from the overview once the token has one; the button sits
// below the rename rather than under it.
TEST_F(MainWindowPages, SecondGenerationOverviewOffersThePasswordChangeOnlyWithAPasswordSet) {
    auto& token = tokens_.Add(kSecondGen, {.userKey = true});
    CNQLClientDlg& dlg = Open();
    ASSERT_TRUE(g_bNewGenDevice);
    OverviewExtras& page = dlg.m_pages.Extras();
    ShowNewGenHome();
    EXPECT_TRUE(Shown(page.renameButton));
    EXPECT_FALSE(Shown(page.pinButton));

    // Set since the token was detected: the next visit of the page offers the change.
    token.book->SetPowerOnPassword("13572468");
    ShowNewGenHome();
    ASSERT_TRUE(Shown(page.pinButton));
    EXPECT_TRUE(Shown(page.renameButton));
    CRect pin, rename;
    page.pinButton.GetWindowRect(&pin);
    page.renameButton.GetWindowRect(&rename);
    RECT overlap;
    EXPECT_FALSE(::IntersectRect(&overlap, &pin, &rename));
    EXPECT_EQ(TextOf(page.pinButton), L"修改密码");
    nqx::test::SaveScreenshot(L"overview_second_generation_password_change");

    // Other pages hide it with the overview.
    ClickTab(dlg, 3);
    EXPECT_FALSE(Shown(page.pinButton));
}

TEST_F(MainWindowPages, SecondGenerationOverviewOffersTheUpgradeOnlyForNewerFirmware) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    ShowNewGenHome();
    struct Case {
        const wchar_t* newest;
        bool offered;
    } cases[] = {
        {L"1.02.004", true},
        {L"1.02.003", false},  // the same version
        {L"1.01.999", false},
    };
    tagFIRMWARELIST offer{};
    wcscpy(offer.szUrl, L"http://127.0.0.1/firmware.bin");
    for (const Case& c : cases) {
        wcscpy(offer.szVersion, c.newest);
        dlg.m_pages.Firmware().ShowList(&offer, L"1.02.003", kPageHome);
        EXPECT_EQ(Shown(dlg.m_pages.Firmware().m_upgrade), c.offered) << c.newest;
        if (!c.offered) continue;
        // In the column of the page's other buttons, not out of line with them.
        CRect upgrade, rename;
        dlg.m_pages.Firmware().m_upgrade.GetWindowRect(&upgrade);
        dlg.m_pages.Extras().renameButton.GetWindowRect(&rename);
        EXPECT_EQ(upgrade.left, rename.left);
        EXPECT_EQ(upgrade.Width(), rename.Width());
    }
    // Nothing known from the cloud: no offer.
    dlg.m_pages.Firmware().ShowList(nullptr, L"1.02.003", kPageHome);
    EXPECT_FALSE(Shown(dlg.m_pages.Firmware().m_upgrade));
    // Another page takes the button away.
    wcscpy(offer.szVersion, L"1.02.004");
    dlg.m_pages.Firmware().ShowList(&offer, L"1.02.003", kPageHome);
    ClickTab(dlg, 3);
    EXPECT_FALSE(Shown(dlg.m_pages.Firmware().m_upgrade));
}

// The handlers the backup runs and the restore provide, as far as the list needs them.
class RecordingHandlers : public BackupPageHandlers {
public:
    RecordingHandlers(std::wstring folder) : folder_(std::move(folder)) {}
    void OnClickedNewBackup() override { ++newBackups; }
    void OnClickedDeleteBackup(const tagBACKUPRECORD& record) override {
        deleted.emplace_back(RecordText(record.fileName));
        page->SetRecords(BackupStore(folder_).RemoveBackup(RecordText(record.fileName)).records);
    }
    void OnClickedRestore(const tagBACKUPRECORD& record) override {
        restored.emplace_back(RecordText(record.name));
    }

    BackupListPage* page = nullptr;
    int newBackups = 0;
    std::vector<std::string> deleted;
    std::vector<std::string> restored;

private:
    std::wstring folder_;
};

// A picture button of a page's white bottom band ends on the window's last pixel row. Its outline
// is drawn whole above that row (on it, the outline's lower line merged into the window's edge and
// the button looked cut), and its corners show the white band, not the blue band of the window's
// picture behind the pages.
void ExpectWholeOnTheBottomBand(const CNQLClientDlg& dlg, CWnd& button, const char* name) {
    SCOPED_TRACE(name);
    CRect rect;
    button.GetWindowRect(&rect);
    dlg.ScreenToClient(&rect);
    ASSERT_EQ(rect.bottom, g_clientSetting.pageOriginY + 600);
    button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const int w = rect.Width(), h = rect.Height();
    const auto canvas = std::make_unique<nqx::test::Canvas>(w, h);
    HDC dc = ::GetDC(button.m_hWnd);
    ::BitBlt(canvas->dc(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
    ::ReleaseDC(button.m_hWnd, dc);
    const nqx::test::Canvas& shot = *canvas;
    const COLORREF white = RGB(255, 255, 255);
    // The box may stand anywhere across the button's width: its ends on the middle row.
    int left = 0, right = w - 1;
    while (left < w - 1 && shot.At(left, h / 3) == white) ++left;
    while (right > left && shot.At(right, h / 3) == white) --right;
    ASSERT_GT(right - left, 16);
    int outline = -1;  // the lowest drawn row, left of the text
    for (int y = h - 1; y >= 0 && outline < 0; --y)
        if (shot.At(left + 8, y) != white) outline = y;
    ASSERT_GE(outline, h / 2);
    EXPECT_LE(outline, h - 3) << "the outline's lower line lies on the window's edge";
    int gaps = 0;
    for (int x = left + 4; x < right - 4; ++x) gaps += shot.At(x, outline) != shot.At(left + 8, outline);
    EXPECT_EQ(gaps, 0) << "the lower line is not drawn whole";
    for (POINT corner : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, h - 1}, POINT{w - 1, h - 1}})
        EXPECT_EQ(shot.At(corner.x, corner.y), white) << corner.x << "," << corner.y;
}

// The page's list is the client's skinned list: its header, 40-pixel rows, and cells drawn from
// the records the page answers, row 0 selected.
void ExpectSkinnedBackupList(BackupListView& list) {
    CSkinHeaderCtrl& header = list.GetSkinHeader();
    ASSERT_NE(header.m_hWnd, nullptr);
    RECT box{};
    ::GetWindowRect(header.m_hWnd, &box);
    EXPECT_EQ(box.bottom - box.top, CSkinHeaderCtrl::kHeight);
    const struct {
        const wchar_t* text;
        int width;
    } columns[] = {{L"标题", 405}, {L"创建日期", 120}};
    ASSERT_EQ(header.GetItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        wchar_t text[32] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        item.pszText = text;
        item.cchTextMax = 32;
        ASSERT_TRUE(header.GetItem(i, &item));
        EXPECT_STREQ(text, columns[i].text);
        EXPECT_EQ(item.cxy, columns[i].width);
        EXPECT_EQ(item.fmt & HDF_JUSTIFYMASK, HDF_LEFT);
    }
    EXPECT_EQ(list.GetCellData(0, 0)->text, CString(L"一二三四五六七八九十一二三四五六"));
    EXPECT_EQ(list.GetCellData(2, 0)->text, CString(L"周一备份"));
    EXPECT_EQ(list.GetCellData(2, 1)->text.GetLength(), 14);

    RECT row0{}, row1{};
    ListView_GetItemRect(list.m_hWnd, 0, &row0, LVIR_BOUNDS);
    ListView_GetItemRect(list.m_hWnd, 1, &row1, LVIR_BOUNDS);
    EXPECT_EQ(row0.bottom - row0.top, CListCtrlEx::kRowHeight);
    EXPECT_EQ(row1.top, row0.bottom);
    ::RedrawWindow(list.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(list.m_hWnd, &client);
    // On the heap, as the widgets' tests keep it (GCC misreads its optional member on the stack).
    const auto canvas = std::make_unique<nqx::test::Canvas>(client.right, client.bottom);
    const nqx::test::Canvas& shot = *canvas;
    HDC dc = ::GetDC(list.m_hWnd);
    ::BitBlt(canvas->dc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::ReleaseDC(list.m_hWnd, dc);
    const COLORREF selected = shot.At(row0.left + 400, row0.top + 4);
    EXPECT_TRUE(selected == RGB(0, 153, 255) || selected == g_clientSetting.listSelectedBackColor)
        << std::hex << selected;
    EXPECT_EQ(shot.At(row1.left + 400, row1.top + 4), RGB(255, 255, 255));
    int dark = 0;  // the name drawn in row 1
    for (int y = row1.top; y < row1.bottom; ++y)
        for (int x = row1.left; x < row1.left + 150; ++x) {
            const COLORREF p = shot.At(x, y);
            dark += GetRValue(p) + GetGValue(p) + GetBValue(p) < 3 * 160;
        }
    EXPECT_GT(dark, 20);
}

TEST_F(MainWindowPages, BackupListShowsTheIndexNewestFirstWithTheSelectedBackupsDetails) {
    AddBackups();
    tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    RecordingHandlers handlers(folder_);
    CNQLClientDlg& dlg = Open(&handlers);
    BackupListPage& page = dlg.m_pages.BackupPage();
    handlers.page = &page;
    ClickTab(dlg, 3);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBackup);
    EXPECT_TRUE(Shown(page.list));
    EXPECT_EQ(page.list.GetItemCount(), 3);
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_EQ(page.CellText(0, 0), L"一二三四五六七八九十一二三四五六");
    EXPECT_EQ(page.CellText(2, 0), L"周一备份");
    EXPECT_EQ(page.list.GetItemText(1, 0), CString(L"换电脑之前的备份"));
    EXPECT_EQ(page.CellText(0, 1).size(), 14u);
    EXPECT_TRUE(page.CellText(3, 0).empty());

    // Row 0: the newest, with its long note and its scroll bar.
    EXPECT_EQ(TextOf(page.values[0]), L"一二三四五六七八九十一二三四五六");
    EXPECT_EQ(TextOf(page.values[1]), L"3");
    EXPECT_EQ(TextOf(page.values[2]), L"30");
    EXPECT_EQ(TextOf(page.values[3]), L"1.02.003");
    EXPECT_EQ(TextOf(page.values[4]), L"NQ16 0000 0000 0001");
    EXPECT_TRUE(Shown(page.note));
    EXPECT_EQ(TextOf(page.note), std::wstring(60, L'注'));
    EXPECT_TRUE(page.note.VerticalBarShown());
    EXPECT_TRUE(Enabled(page.deleteButton) && Enabled(page.restoreButton) && Enabled(page.newButton));
    ExpectSkinnedBackupList(page.list);
    ExpectWholeOnTheBottomBand(dlg, page.deleteButton, "删除");
    ExpectWholeOnTheBottomBand(dlg, page.restoreButton, "恢复数据");
    nqx::test::SaveScreenshot(L"backup_list_details");

    // The arrow key moves to the next backup; a short note goes without a scroll bar.
    PressKey(page.list, VK_DOWN);
    EXPECT_EQ(page.SelectedRow(), 1);
    EXPECT_EQ(TextOf(page.values[0]), L"换电脑之前的备份");
    EXPECT_EQ(TextOf(page.note), L"第一行\r\n第二行");
    EXPECT_FALSE(page.note.VerticalBarShown());
    PressKey(page.list, VK_DOWN);
    EXPECT_EQ(TextOf(page.values[0]), L"周一备份");
    EXPECT_FALSE(Shown(page.note));  // an empty note is not shown

    Click(page.restoreButton);
    EXPECT_EQ(handlers.restored, std::vector<std::string>{"周一备份"});
    Click(page.newButton);
    EXPECT_EQ(handlers.newBackups, 1);

    // Deleting the oldest, then the rest: the list follows the index, row 0 selected each time.
    Click(page.deleteButton);
    ASSERT_EQ(handlers.deleted.size(), 1u);
    EXPECT_EQ(page.list.GetItemCount(), 2);
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_EQ(BackupStore(folder_).LoadIndex().records.size(), 2u);
    Click(page.deleteButton);
    Click(page.deleteButton);
    EXPECT_EQ(handlers.deleted.size(), 3u);
    EXPECT_EQ(page.list.GetItemCount(), 0);
    EXPECT_FALSE(Enabled(page.deleteButton) || Enabled(page.restoreButton));
    EXPECT_TRUE(Enabled(page.newButton));
    for (CStaticEx& value : page.values) EXPECT_TRUE(TextOf(value).empty());
    EXPECT_FALSE(Shown(page.note));
    // Clicks on the disabled buttons reach no handler.
    Click(page.deleteButton);
    EXPECT_EQ(handlers.deleted.size(), 3u);
    nqx::test::SaveScreenshot(L"backup_list_empty");

    // Leaving hides the page and releases the tab.
    ClickTab(dlg, 0);
    EXPECT_FALSE(Shown(page.list));
    EXPECT_FALSE(Shown(page.deleteButton));
}

// Each detail label shows its whole text: a right-aligned text wider than its label loses its
// first letters ("orqal版本：").
TEST_F(MainWindowPages, BackupDetailLabelsHoldTheirWholeText) {
    tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    CNQLClientDlg& dlg = Open();
    BackupListPage& page = dlg.m_pages.BackupPage();
    ClickTab(dlg, 3);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBackup);
    for (CStaticEx& label : page.labels) {
        const std::wstring text = TextOf(label);
        SCOPED_TRACE(nqx::text::WideToUtf8(text));
        ASSERT_TRUE(Shown(label));
        RECT client{};
        label.GetClientRect(&client);
        HDC dc = ::GetDC(label.m_hWnd);
        HGDIOBJ old = ::SelectObject(dc, label.m_font.m_hObject);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        ::SelectObject(dc, old);
        ::ReleaseDC(label.m_hWnd, dc);
        EXPECT_LE(extent.cx, client.right);
        // Nor does it reach into the list's column beside it.
        EXPECT_GE(InParent(label).left, InParent(page.lines[0]).right);
    }
}

TEST_F(MainWindowPages, BackupListReloadsOnEveryEntryAndFollowsTheSecondGenerationTab) {
    tokens_.Add(kSecondGen);
    RecordingHandlers handlers(folder_);
    CNQLClientDlg& dlg = Open(&handlers);
    handlers.page = &dlg.m_pages.BackupPage();
    ShowNewGenHome();
    ClickTab(dlg, 3);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBackup);
    EXPECT_TRUE(dlg.m_pages.TitleBar().IsChecked(MainPages::TabButton(3)));
    EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 0);
    EXPECT_EQ(dlg.m_pages.BackupPage().LoadedState(), nqx::client::IndexState::kMissing);

    // Backups written while another page was shown appear on the next entry.
    ClickTab(dlg, 0);
    EXPECT_FALSE(dlg.m_pages.TitleBar().IsChecked(MainPages::TabButton(3)));
    AddBackups();
    ClickTab(dlg, 3);
    EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 3);
    EXPECT_EQ(dlg.m_pages.BackupPage().SelectedRow(), 0);
}

// The page's own buttons reach the main window's backup runs: named, confirmed on the token, listed.
TEST_F(MainWindowPages, NewBackupButtonRunsABackupConfirmedOnTheTokenAndListsIt) {
    nqx::vtoken::test::AttachedToken& token = tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    dlg.m_backups.ConnectPage();
    ShowNewGenHome();
    ClickTab(dlg, 3);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageBackup);
    ASSERT_TRUE(Enabled(dlg.m_pages.BackupPage().newButton));
    EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 0);

    backup_test::WhenShown(L"PopupMsg_UINewBackupWnd", [](DuiLib::CPaintManagerUI& pm, HWND) {
        EXPECT_TRUE(
            duitest::Type(pm, duitest::Find<DuiLib::CEditUI>(pm, L"edit_backupName"), L"页面上的备份"));
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_start")));
    });
    backup_test::WhenShown(backup_test::kResponseBox,
                           [&token](DuiLib::CPaintManagerUI&, HWND) { token.token->PressKey(); });
    backup_test::ClickWhenShown(L"PopupMsg_UIResetDevice", L"btn_ok");
    Click(dlg.m_pages.BackupPage().newButton);

    ASSERT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 1);
    EXPECT_EQ(dlg.m_pages.BackupPage().CellText(0, 0), L"页面上的备份");
    EXPECT_EQ(dlg.m_pages.BackupPage().SelectedRow(), 0);
    EXPECT_TRUE(Enabled(dlg.m_pages.BackupPage().deleteButton));
    EXPECT_TRUE(Enabled(dlg.m_pages.BackupPage().restoreButton));
}

TEST_F(MainWindowPages, DamagedIndexShowsAnEmptyListAndStaysAsItIs) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"wrong magic", std::string("XTRS\x00\x00\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00", 16)},
        {"count above 999", std::string("KTRS\x00\x00\x02\x01\xE8\x03\x00\x00\x00\x00\x00\x00", 16)},
        {"wrong version", std::string("KTRS\x00\x00\x02\x02\x01\x00\x00\x00\x00\x00\x00\x00", 16)},
        {"records missing",
         std::string("KTRS\x00\x00\x02\x01\x02\x00\x00\x00\x00\x00\x00\x00", 16) + std::string(1674, 'a')},
        {"short header", std::string("KTRS\x00\x00", 6)},
    };
    tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    RecordingHandlers handlers(folder_);
    CNQLClientDlg& dlg = Open(&handlers);
    const std::filesystem::path index = BackupStore(folder_).IndexPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(index, std::ios::binary | std::ios::trunc)
            .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        ClickTab(dlg, 3);
        EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 0);
        EXPECT_EQ(dlg.m_pages.BackupPage().SelectedRow(), -1);
        EXPECT_FALSE(Enabled(dlg.m_pages.BackupPage().deleteButton) ||
                     Enabled(dlg.m_pages.BackupPage().restoreButton));
        std::ifstream in(index, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, c.bytes);
        ClickTab(dlg, 0);
    }
}

TEST_F(MainWindowPages, BackupButtonsStayDisabledUntilTheirHandlersAreThere) {
    AddBackups();
    tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    CNQLClientDlg& dlg = Open(nullptr);
    ClickTab(dlg, 3);
    EXPECT_EQ(dlg.m_pages.BackupPage().list.GetItemCount(), 3);
    EXPECT_FALSE(Enabled(dlg.m_pages.BackupPage().newButton));
    EXPECT_FALSE(Enabled(dlg.m_pages.BackupPage().deleteButton));
    EXPECT_FALSE(Enabled(dlg.m_pages.BackupPage().restoreButton));
    // The details still show.
    EXPECT_EQ(TextOf(dlg.m_pages.BackupPage().values[1]), L"3");
}

// The scheduled-backup question of a first-generation token, answered 取消 whenever one is up,
// from whatever loop runs; counted once each.
int g_backupQuestions = 0;

void CALLBACK DeclineBackupQuestions(HWND, UINT, UINT_PTR, DWORD) {
    HWND question = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            if (!::GetDlgItem(window, IDC_AUTO_BACK_MSG_TEXT) || !::IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&question));
    if (!question || ::GetPropW(question, L"declined")) return;
    ::SetPropW(question, L"declined", reinterpret_cast<HANDLE>(1));
    ++g_backupQuestions;
    ::PostMessageW(::GetDlgItem(question, IDCANCEL), BM_CLICK, 0, 0);
}

// The overview of a bound first-generation token starts the scheduled-backup check through the
// main window's timer: it asks once per arrival of the token, however often the page is entered,
// and a token bound to no account is never asked.
TEST_F(MainWindowPages, FirstGenerationScheduledBackupAsksOncePerArrivalOfABoundToken) {
    const wchar_t serial[] = L"NQ16000000000001";
    const UINT_PTR answering = ::SetTimer(nullptr, 0, 50, DeclineBackupQuestions);
    struct Case {
        bool bound;
        int questions;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound ? "bound" : "unbound");
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        auto& token = tokens.Add(kFirstGen, {.activated = true, .userKey = c.bound});
        // Asked at every start (a declined question then shows nothing more).
        WriteConfigFun(serial, L"IsAutoBackup", L"TRUE");
        WriteConfigFun(serial, L"BackupInterval", L"0");
        g_backupQuestions = 0;
        CNQLClientDlg& dlg = Open();
        ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
        PumpMessagesFor(1000);
        EXPECT_EQ(g_backupQuestions, c.questions);
        EXPECT_EQ(dlg.m_reminders.BackupReminderDone(), c.bound);

        // Entering the page again does not ask again.
        ClickTab(dlg, 2);
        ClickTab(dlg, 0);
        PumpMessagesFor(1000);
        EXPECT_EQ(g_backupQuestions, c.questions);

        // The token taken out and put back: the home page it comes back on asks again.
        DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702#1");
        token.token->Unplug();
        dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&notice));
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageNoToken);
        token.token->Plug();
        dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&notice));
        EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
        PumpMessagesFor(1000);
        EXPECT_EQ(g_backupQuestions, 2 * c.questions);
        dlg.DestroyWindow();
        dlg_.reset();
    }
    ::KillTimer(nullptr, answering);
    WriteConfigFun(serial, L"IsAutoBackup", L"");
}

// One arrival of the token may come with more than one notice: a token put back before its removal
// was handled (the window never saw it gone), or an arrival announced twice. The scheduled-backup
// question is asked once for it, on entering the home page again too.
TEST_F(MainWindowPages, FirstGenerationScheduledBackupAsksOnceForAnArrivalOfManyNotices) {
    const wchar_t serial[] = L"NQ16000000000001";
    const UINT_PTR answering = ::SetTimer(nullptr, 0, 50, DeclineBackupQuestions);
    auto& token = tokens_.Add(kFirstGen, {.activated = true, .userKey = true});
    WriteConfigFun(serial, L"IsAutoBackup", L"TRUE");
    WriteConfigFun(serial, L"BackupInterval", L"0");
    g_backupQuestions = 0;
    CNQLClientDlg& dlg = Open();
    PumpMessagesFor(1000);
    ASSERT_EQ(g_backupQuestions, 1);
    DeviceInterfaceNotice notice = CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7702#1");
    const auto notify = [&](UINT event) {
        dlg.SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice));
    };
    const auto enterHomeAgain = [&] {
        ClickTab(dlg, 2);
        ClickTab(dlg, 0);
        PumpMessagesFor(1000);
    };

    token.token->Unplug();
    token.token->Plug();
    notify(DBT_DEVICEREMOVECOMPLETE);
    notify(DBT_DEVICEARRIVAL);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    enterHomeAgain();
    EXPECT_EQ(g_backupQuestions, 1);

    token.token->Unplug();
    notify(DBT_DEVICEREMOVECOMPLETE);
    token.token->Plug();
    notify(DBT_DEVICEARRIVAL);
    PumpMessagesFor(1000);
    EXPECT_EQ(g_backupQuestions, 2);
    notify(DBT_DEVICEARRIVAL);
    enterHomeAgain();
    EXPECT_EQ(g_backupQuestions, 2);
    ::KillTimer(nullptr, answering);
    WriteConfigFun(serial, L"IsAutoBackup", L"");
}

// A picture code the binding or the unlock window asks for and the cloud does not give says the
// same, and the window keeps its picture.
TEST_F(MainWindowPages, PictureCodeThatCannotBeMadeSaysSoAlikeForBindingAndUnlock) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    using Ask = void (CNQLClientDlg::*)(std::wstring*);
    for (Ask ask : {&CNQLClientDlg::GenBindPicCaptcha, &CNQLClientDlg::GenUnlockPicCaptcha}) {
        // No cloud service answers in this test.
        std::wstring said, path = L"kept.png";
        backup_test::WhenShown(L"PopupMsg_UIMsgbox", [&](DuiLib::CPaintManagerUI& pm, HWND) {
            said = duitest::Text(duitest::Find(pm, L"l_Info"));
            duitest::Click(pm, duitest::Find(pm, L"btn_OK"));
        });
        (dlg.*ask)(&path);
        PumpMessagesFor(100);
        EXPECT_EQ(said, L"图形校验码生成失败");
        EXPECT_EQ(path, L"kept.png");
    }
}

// Each tab's command leaves its event in the action log that the heartbeat uploads.
TEST_F(MainWindowPages, TabsWriteTheirEventsToTheActionLog) {
    const std::wstring log = ActionLogPath();
    ASSERT_FALSE(log.empty());
    ::DeleteFileW(log.c_str());
    std::vector<int32_t> events;
    auto readEvents = [&] {
        events.clear();
        for (const tagACTIONLIST& record : ReadActionBatch(log)) events.push_back(record.nEvent);
        ::DeleteFileW(log.c_str());
    };
    {
        VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
        tokens.Add(kFirstGen, {.activated = true, .userKey = true});
        CNQLClientDlg& dlg = Open();
        readEvents();
        EXPECT_EQ(events, std::vector<int32_t>{kActionStart});  // the start-up's own event
        // (The data tab would ask for the power-on password first; it logs through the same
        // switch.) A tab for the page already shown writes nothing.
        for (int tab : {0, 2, 2, 3, 3, 0, 0}) ClickTab(dlg, tab);
        readEvents();
        EXPECT_EQ(events, (std::vector<int32_t>{kActionFirmware, kActionBackupTab, kActionStart}));
        dlg.DestroyWindow();
        dlg_.reset();
    }
    // The start with a second-generation token writes no start-up event.
    VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(kSecondGen);
    Open();
    EXPECT_TRUE(g_bNewGenDevice);
    readEvents();
    EXPECT_TRUE(events.empty());
}

// The overview's count bars open the data page on their tab, the page made for the first click;
// any other id changes nothing.
TEST_F(MainWindowPages, CountBarsOpenTheBookOnTheirTab) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    ShowNewGenHome();
    ASSERT_FALSE(dlg.m_pages.MadeBookPage());
    dlg.SendMessage(kUsageBarClickMessage, IDC_TAB_DATA, 0);
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);

    dlg.m_pages.Extras().noteBar.SendMessage(WM_LBUTTONUP, 0, 0);
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
            return dlg.m_pages.MadeBookPage() && dlg.m_pages.MadeBookPage()->m_listEntries.GetHeaderCtrl() &&
                   dlg.m_pages.MadeBookPage()->m_listEntries.GetHeaderCtrl()->GetItemCount() == 3;
        },
        5000));
    PumpMessagesFor(100);
    CBookPage& page = *dlg.m_pages.MadeBookPage();
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageData);
    EXPECT_TRUE(dlg.m_pages.TitleBar().IsChecked(MainPages::TabButton(1)));
    EXPECT_TRUE(Shown(page));
    EXPECT_FALSE(page.m_bBookTab);
    EXPECT_TRUE(page.m_tabNotes.IsChecked());
    EXPECT_FALSE(page.m_tabItems.IsChecked());
    EXPECT_FALSE(Shown(page.m_listCatalogs));  // the note tab has no categories
    // The tabs' transparent parts show the main window's background where they lie on it.
    EXPECT_EQ(page.m_pTabBackground, &dlg.m_imgBackground);
    CRect area;
    page.GetWindowRect(&area);
    dlg.ScreenToClient(&area);
    EXPECT_EQ(page.m_tabBackgroundOrigin.x, g_clientSetting.pageOriginX - area.left);
    EXPECT_EQ(page.m_tabBackgroundOrigin.y, g_clientSetting.pageOriginY - area.top);
    ExpectWholeOnTheBottomBand(dlg, page.m_btnEdit, "修改");
    ExpectWholeOnTheBottomBand(dlg, page.m_btnDelete, "删除");
    nqx::test::SaveScreenshot(L"book_notes_from_the_count_bar");

    ClickTab(dlg, 0);
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    dlg.m_pages.Extras().itemBar.SendMessage(WM_LBUTTONUP, 0, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return Shown(page.m_listCatalogs); }, 5000));
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageData);
    EXPECT_TRUE(page.m_bBookTab);
    EXPECT_TRUE(page.m_tabItems.IsChecked());
    EXPECT_FALSE(page.m_tabNotes.IsChecked());
}

// A token that arrives or leaves makes the book read both lists again on its next entry.
TEST_F(MainWindowPages, ATokenArrivingOrLeavingMakesTheBookReadItsListsAgain) {
    tokens_.Add(kSecondGen);
    CNQLClientDlg& dlg = Open();
    dlg.m_pages.ShowBookPage(true);
    dlg.m_pages.ShowBookPage(false);
    ASSERT_TRUE(dlg.m_pages.MadeBookPage());
    dlg.m_pages.MadeBookPage()->m_bReloadBook = dlg.m_pages.MadeBookPage()->m_bReloadNotes = false;
    DeviceInterfaceNotice notice =
        CdromInterfaceNotice(L"\\\\?\\USBSTOR#CdRom&Ven_VXUSB&Prod_W7740#replugged");
    dlg.SendMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&notice));
    EXPECT_TRUE(dlg.m_pages.MadeBookPage()->m_bReloadBook);
    EXPECT_TRUE(dlg.m_pages.MadeBookPage()->m_bReloadNotes);
}

}  // namespace
