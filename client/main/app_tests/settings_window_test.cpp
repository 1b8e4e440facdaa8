// The settings window driven as a person would: the scheduled backup of the open token, the links,
// and the export and import of the data folder, a damaged or foreign archive included.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup_runs.h"
#include "backup_windows_fixture.h"
#include "key_input.h"
#include "popup_fixture.h"
#include "settings_frame_wnd.h"
#include "temp_folder.h"
#include "PrefstoreAPI.h"
#include "backup/backup_store.h"
#include "canvas.h"
#include "zip/data_import.h"
#include "zip/zip_utilities.h"

namespace {

using namespace backup_test;
using DuiLib::COptionUI;
using DuiLib::CPaintManagerUI;

constexpr wchar_t kHomePage[] = L"https://home.example.com/";
constexpr wchar_t kRestartText[] =
    L"Norqix恢复成功！\r\n点击“确定”后Norqix将立即重新启动，恢复的数据在重新启动后生效。";

// Opens the drop-down box and clicks its entry as the mouse does.
bool PickDropEntry(CPaintManagerUI& pm, DuiLib::CComboUI* box, int entry) {
    if (!duitest::Click(pm, box) || !box->GetDropWindow()) return false;
    const int y = entry * box->GetDropItemHeight() + box->GetDropItemHeight() / 2;
    ::SendMessageW(box->GetDropWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(10, y));
    ::SendMessageW(box->GetDropWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, y));
    return true;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteAll(const std::wstring& path, const std::string& content) {
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << content;
}

DuiLib::CContainerUI* Content(CPaintManagerUI& pm) {
    return static_cast<DuiLib::CContainerUI*>(
        duitest::Find(pm, L"H_settingsContent")->GetInterface(L"IContainer"));
}

// Scrolls the sections so that the control is in view, as a person would before clicking it.
DuiLib::CControlUI* Reveal(CPaintManagerUI& pm, const wchar_t* name) {
    DuiLib::CControlUI* control = duitest::Find(pm, name);
    if (!control) return nullptr;
    DuiLib::CContainerUI* content = Content(pm);
    duitest::Layout(pm);
    const int shift = control->GetPos().top - content->GetPos().top - 10;
    content->SetScrollPos({0, content->GetScrollPos().cy + shift});
    duitest::Layout(pm);
    return control;
}

class SettingsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        AddToken();
        OpenToken(0);
        data_ = nqx::files::DataFolder();
        out_ = folder_ + L"\\out";
        ::CreateDirectoryW(out_.c_str(), nullptr);
        marker_ = data_ + L"\\settings_test_marker.txt";
        WriteAll(marker_, "kept");
    }
    void TearDown() override {
        ::DeleteFileW(marker_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(nqx::client::StagedImportFolder(data_)), ignored);
        WindowsTest::TearDown();
    }
    SettingsActions Actions() {
        SettingsActions actions;
        actions.pickFolder = [this](HWND) { return pickedFolder_; };
        actions.pickFile = [this](HWND) { return pickedFile_; };
        actions.open = [this](HWND, const nqx::shell::ShellStart& start) {
            EXPECT_EQ(start.show, SW_SHOWNORMAL) << start.file;
            opened_.push_back(start.parameters.empty() ? start.file : start.file + L" " + start.parameters);
            return true;
        };
        actions.dataFolder = data_;
        actions.homePage = kHomePage;
        actions.restart = [this] { ++restarts_; };
        return actions;
    }
    // Runs the window; act gets its controls once it is shown, and the window is closed after it
    // unless act has closed it (an import staged closes it: act touches its controls no more).
    void Run(std::function<void(CPaintManagerUI&)> act) {
        SettingsFrameWnd window(DeviceContext::Instance(), Actions());
        window.CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
        window.CenterWindow();
        WhenShown(L"PopupMsg_SettingsFrameWnd", [act](CPaintManagerUI& pm, HWND shown) {
            act(pm);
            if (::IsWindow(shown)) {
                EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"opt_close")));
            }
        });
        window.ShowModal();
    }
    // Exports the data folder into out_ through the window; the archive's path, empty when none came.
    std::wstring Export(CPaintManagerUI& pm) {
        pickedFolder_ = out_;
        EXPECT_EQ(ClickWithBoxes(pm, L"btn_selectCopyPath"),
                  std::vector<std::wstring>{L"已导出Norqix备份文件！"});
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((out_ + L"\\Norqix备份_*.zip").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return {};
        ::FindClose(search);
        return out_ + L"\\" + found.cFileName;
    }
    // Clicks the button and answers the "提示" boxes it brings; their texts.
    std::vector<std::wstring> ClickWithBoxes(CPaintManagerUI& pm, const wchar_t* button) {
        duitest::BoxWatcher boxes(L"提示");
        EXPECT_TRUE(duitest::Click(pm, Reveal(pm, button)));
        duitest::Pump(300);
        return boxes.Texts();
    }
    std::wstring data_, out_, marker_;
    std::wstring pickedFolder_, pickedFile_;
    std::vector<std::wstring> opened_;
    int restarts_ = 0;  // restarts the window asked
};

TEST_F(SettingsTest, ShowsTheStoredScheduleAndWritesEachChangeAtOnce) {
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"182");
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    Run([](CPaintManagerUI& pm) {
        auto* list = duitest::Find<DuiLib::CComboUI>(pm, L"cmb_backupInterve");
        auto* option = duitest::Find<COptionUI>(pm, L"m_isAutoBackup");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(list->GetCurSel(), 5);
        EXPECT_TRUE(option->IsSelected());
        EXPECT_EQ(duitest::Text(duitest::Find(pm, L"l_version_no")), L"1.6.0.261");
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"opt_autoBackup")));
        duitest::Pump(100);
        // A drop-down box: a click opens its seven entries below it, Esc closes them unchanged.
        EXPECT_EQ(list->GetDropWindow(), nullptr);
        EXPECT_TRUE(duitest::Click(pm, list));
        ASSERT_NE(list->GetDropWindow(), nullptr);
        RECT drop{}, box = list->GetPos();
        ::GetWindowRect(list->GetDropWindow(), &drop);
        POINT below{box.left, box.bottom};
        ::ClientToScreen(pm.GetPaintWindow(), &below);
        EXPECT_EQ(drop.left, below.x);
        EXPECT_EQ(drop.top, below.y);
        EXPECT_EQ(drop.bottom - drop.top, 7 * list->GetDropItemHeight() + 2);
        duitest::Pump(100);
        popups_test::ScreenshotOfPopups(L"settings_window");
        ::SendMessageW(list->GetDropWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(list->GetDropWindow(), nullptr);
        EXPECT_EQ(list->GetCurSel(), 5);
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"182");

        // Off: the interval box is disabled and its selection no longer stored.
        EXPECT_TRUE(duitest::Click(pm, option));
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"IsAutoBackup"), L"FALSE");
        EXPECT_FALSE(list->IsEnabled());
        list->SelectItem(2);
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"182");

        // On again: "每次启动" stores 0.
        EXPECT_TRUE(duitest::Click(pm, option));
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"IsAutoBackup"), L"TRUE");
        EXPECT_TRUE(list->IsEnabled());
        EXPECT_TRUE(PickDropEntry(pm, list, 0));
        EXPECT_EQ(list->GetCurSel(), 0);
        EXPECT_EQ(list->GetDropWindow(), nullptr);
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"0");
        EXPECT_TRUE(PickDropEntry(pm, list, 3));
        EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"30");
        EXPECT_EQ(duitest::Text(list->GetItemAt(list->GetCurSel())), L"一个月");
    });

    // Written in lower case the switch reads as off; an unknown interval as one week.
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"true");
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"5");
    Run([](CPaintManagerUI& pm) {
        EXPECT_FALSE(duitest::Find<COptionUI>(pm, L"m_isAutoBackup")->IsSelected());
        auto* box = duitest::Find<DuiLib::CComboUI>(pm, L"cmb_backupInterve");
        EXPECT_EQ(box->GetCurSel(), 1);
        // Disabled with the switch off: a click opens nothing.
        EXPECT_FALSE(box->IsEnabled());
        duitest::Click(pm, box);
        EXPECT_EQ(box->GetDropWindow(), nullptr);
    });
}

// Esc as a key, on the window that has the keyboard while the interval's list is open: only the list
// closes, its choice unchanged; the window goes with a second Esc.
TEST_F(SettingsTest, EscClosesAnOpenDropDownFirstAndTheWindowOnlyAfter) {
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"14");
    bool acted = false;
    Run([&acted](CPaintManagerUI& pm) {
        acted = true;
        auto* list = duitest::Find<DuiLib::CComboUI>(pm, L"cmb_backupInterve");
        ASSERT_NE(list, nullptr);
        const HWND window = pm.GetPaintWindow();
        ASSERT_TRUE(duitest::Click(pm, Reveal(pm, L"cmb_backupInterve")));
        ASSERT_NE(list->GetDropWindow(), nullptr);
        nqx::test::PostKey(VK_ESCAPE);
        duitest::Pump(200);
        EXPECT_EQ(list->GetDropWindow(), nullptr) << "the list stayed open";
        ASSERT_TRUE(::IsWindow(window) && ::IsWindowVisible(window)) << "the window closed with its list";
        EXPECT_EQ(list->GetCurSel(), 2);
        nqx::test::PostKey(VK_ESCAPE);
        duitest::Pump(200);
        EXPECT_FALSE(::IsWindow(window) && ::IsWindowVisible(window)) << "a second Esc left the window";
    });
    EXPECT_TRUE(acted);
    EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"14");
}

// Tab brings the keyboard to the interval's drop-down, which then shows it: what the display shows
// of the box changes as the keyboard comes and goes.
TEST_F(SettingsTest, TheDropDownWithTheKeyboardIsDrawnMarked) {
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    bool acted = false;
    Run([&acted](CPaintManagerUI& pm) {
        acted = true;
        auto* list = duitest::Find<DuiLib::CComboUI>(pm, L"cmb_backupInterve");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->IsEnabled());
        const HWND window = pm.GetPaintWindow();
        for (int i = 0; i < 40 && pm.GetFocus() != list; ++i) {
            nqx::test::PostKey(VK_TAB);
            duitest::Pump(30);
        }
        ASSERT_EQ(pm.GetFocus(), list) << "Tab never reached the drop-down";
        duitest::Pump(100);
        const RECT box = list->GetPos();
        const std::vector<COLORREF> focused = nqx::test::ShownPixels(window, box);
        nqx::test::PostKey(VK_TAB);
        duitest::Pump(100);
        ASSERT_NE(pm.GetFocus(), list);
        ASSERT_TRUE(::EqualRect(&box, &list->GetPos())) << "the box moved";
        EXPECT_NE(focused, nqx::test::ShownPixels(window, box))
            << "the drop-down shows no mark of the keyboard";
    });
    EXPECT_TRUE(acted);
}

// The token's record outlives a handle closed when its status could not be read: without an open
// token the window's switches write nothing, not even under the serial number still known.
TEST_F(SettingsTest, WithoutAnOpenTokenTheScheduleIsNeitherReadNorWritten) {
    WriteTokenSetting(DeviceContext::Instance(), L"IsAutoBackup", L"TRUE");
    const std::wstring serial = g_deviceInfo.szSerial;
    void* open = g_hDevice;
    DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
    EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"IsAutoBackup"), L"");
    Run([](CPaintManagerUI& pm) {
        auto* option = duitest::Find<COptionUI>(pm, L"m_isAutoBackup");
        ASSERT_NE(option, nullptr);
        EXPECT_FALSE(option->IsSelected());
        EXPECT_TRUE(duitest::Click(pm, option));
        EXPECT_TRUE(duitest::Click(pm, option));
    });
    DeviceContext::Instance().SetHandle(open);
    wchar_t value[64] = {};
    ReadConfigFun(serial.c_str(), L"IsAutoBackup", value, sizeof value);
    EXPECT_STREQ(value, L"TRUE");
}

TEST_F(SettingsTest, LinksOpenTheirPagesAndSectionsFollowTheScrolling) {
    // The Internet Options come from the system folder, whatever the current folder holds.
    nqx::test::TempFolder planted;
    std::ofstream(planted / L"control.exe", std::ios::binary) << "MZ planted";
    wchar_t previous[MAX_PATH] = {}, system[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ::GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(::SetCurrentDirectoryW(planted.wide().c_str()));
    Run([](CPaintManagerUI& pm) {
        for (const wchar_t* button : {L"opt_changeSet", L"btn_findPath", L"opt_helpCenter", L"btn_taobao",
                                      L"btn_jingdong", L"btn_grade_log", L"btn_officer_login"}) {
            EXPECT_TRUE(duitest::Click(pm, Reveal(pm, button))) << button;
        }
        auto* last = duitest::Find<COptionUI>(pm, L"opt_attentionUs");
        EXPECT_TRUE(duitest::Click(pm, last));
        EXPECT_TRUE(last->IsSelected());
        Content(pm)->SetScrollPos({0, 0});
        EXPECT_TRUE(duitest::Find<COptionUI>(pm, L"opt_agent")->IsSelected());
    });
    ::SetCurrentDirectoryW(previous);
    ASSERT_FALSE(opened_.empty());
    EXPECT_EQ(_wcsicmp(opened_[0].c_str(), (std::wstring(system) + L"\\control.exe inetcpl.cpl").c_str()), 0)
        << opened_[0];
    EXPECT_EQ(std::vector<std::wstring>(opened_.begin() + 1, opened_.end()),
              (std::vector<std::wstring>{data_, kHelpCenterPage, kTaobaoShopPage, kJingdongShopPage,
                                         kVersionHistoryPage, kHomePage}));
}

TEST_F(SettingsTest, ExportAndImportTheDataFolderAndRefuseDamagedOrForeignArchives) {
    std::wstring archive;
    HWND settings = nullptr;
    Run([&](CPaintManagerUI& pm) {
        settings = pm.GetPaintWindow();
        // Cancelled choices change nothing.
        EXPECT_EQ(ClickWithBoxes(pm, L"btn_selectCopyPath"), std::vector<std::wstring>{L"备份已取消"});
        EXPECT_EQ(ClickWithBoxes(pm, L"btn_selectRestorePath"), std::vector<std::wstring>{L"备份已取消"});

        archive = Export(pm);
        ASSERT_FALSE(archive.empty());
        EXPECT_EQ(archive.size() - out_.size() - 1, std::wstring(L"Norqix备份_20170506070809.zip").size());

        // The import puts the exported files back at the next start: the running client holds what
        // it read of the old files, and once the person has read that the client restarts, the
        // window closes with the restart asked.
        WriteAll(marker_, "changed");
        pickedFile_ = archive;
        EXPECT_EQ(restarts_, 0);
        EXPECT_EQ(ClickWithBoxes(pm, L"btn_selectRestorePath"), std::vector<std::wstring>{kRestartText});
        EXPECT_EQ(restarts_, 1);
        EXPECT_FALSE(::IsWindow(settings));
    });
    EXPECT_EQ(ReadAll(marker_), "changed");
    EXPECT_EQ(nqx::client::ApplyStagedImport(data_), nqx::client::StagedImport::kApplied);
    EXPECT_EQ(ReadAll(marker_), "kept");

    Run([&](CPaintManagerUI& pm) {
        // A damaged archive and one of another folder: refused, the data folder as it was, the
        // window open and no restart asked.
        WriteAll(marker_, "current");
        std::string bytes = ReadAll(archive);
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64 && i < bytes.size(); ++i)
            bytes[i] ^= 0x5A;
        const std::wstring damaged = out_ + L"\\damaged.zip";
        WriteAll(damaged, bytes);
        const std::wstring otherFolder = out_ + L"\\Other";
        ::CreateDirectoryW(otherFolder.c_str(), nullptr);
        WriteAll(otherFolder + L"\\settings_test_marker.txt", "foreign");
        const std::wstring foreign = out_ + L"\\foreign.zip";
        ASSERT_TRUE(nqx::client::ZipFolder(otherFolder, foreign));
        for (const std::wstring& file : {damaged, foreign}) {
            pickedFile_ = file;
            const auto texts = ClickWithBoxes(pm, L"btn_selectRestorePath");
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].find(L"Norqix恢复成功！"), std::wstring::npos);
            EXPECT_EQ(nqx::client::ApplyStagedImport(data_), nqx::client::StagedImport::kNone);
            EXPECT_EQ(ReadAll(marker_), "current");
        }
        EXPECT_TRUE(::IsWindow(pm.GetPaintWindow()));
    });
    EXPECT_EQ(restarts_, 1);
}

// Between the import and the restart the client goes on writing the data folder's files from what it
// read before (the schedule, the backup index, the login information): after the restart the
// restored files are there all the same.
TEST_F(SettingsTest, RestoredFilesOutliveWhatTheRunningClientWritesBeforeItsRestart) {
    const std::string section = "settings_test_account";
    const auto addBackup = [&](uint8_t fill) {
        const std::vector<uint8_t> blob(64, fill);
        nqx::client::AddBackupRequest request;
        request.blob = blob;
        request.token = OpenTokenBackupInfo(DeviceContext::Instance());
        request.name = L"backup";
        request.now = std::time(nullptr) + fill;  // a file name of its own
        return nqx::client::BackupStore(data_).AddBackup(request).status ==
               nqx::client::BackupStoreStatus::kOk;
    };
    const auto accountInfo = [&] {
        char buffer[128] = {};
        PrefstoreAPI::Instance()->Get_AccountInfo(section, buffer);
        return std::string(buffer);
    };
    const size_t backupsBefore = nqx::client::BackupStore(data_).LoadIndex().records.size();
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"30");
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", L"");
    ASSERT_TRUE(PrefstoreAPI::Instance()->Set_AccountInfo(section, "a***e@example.com"));
    ASSERT_TRUE(addBackup(1));

    Run([&](CPaintManagerUI& pm) {
        pickedFile_ = Export(pm);
        ASSERT_FALSE(pickedFile_.empty());
        EXPECT_EQ(ClickWithBoxes(pm, L"btn_selectRestorePath"), std::vector<std::wstring>{kRestartText});
    });
    // The running client's own writes before it is closed.
    WriteTokenSetting(DeviceContext::Instance(), L"BackupInterval", L"365");
    WriteTokenSetting(DeviceContext::Instance(), L"PrevBackupTime", std::to_wstring(std::time(nullptr)));
    ASSERT_TRUE(PrefstoreAPI::Instance()->Set_AccountInfo(section, "m***y@example.com"));
    ASSERT_TRUE(addBackup(2));
    WriteAll(marker_, "written before the restart");
    ASSERT_EQ(nqx::client::BackupStore(data_).LoadIndex().records.size(), backupsBefore + 2);

    // The restart.
    EXPECT_EQ(nqx::client::ApplyStagedImport(data_), nqx::client::StagedImport::kApplied);
    EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"BackupInterval"), L"30");
    EXPECT_EQ(ReadTokenSetting(DeviceContext::Instance(), L"PrevBackupTime"), L"");
    EXPECT_EQ(accountInfo(), "a***e@example.com");
    EXPECT_EQ(nqx::client::BackupStore(data_).LoadIndex().records.size(), backupsBefore + 1);
    EXPECT_EQ(ReadAll(marker_), "kept");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(nqx::client::StagedImportFolder(data_))));
    // A start with nothing staged changes nothing.
    EXPECT_EQ(nqx::client::ApplyStagedImport(data_), nqx::client::StagedImport::kNone);
}

// The home page is a setting; only a web address is taken from it, so that the shell cannot be
// made to start a program or open a file through it.
TEST(MakerHomePage, SettingGivesAWebAddressOrTheDefault) {
    const struct {
        const char* file;  // nullptr: no file
        const wchar_t* page;
    } cases[] = {
        {nullptr, kDefaultMakerHomePage},
        {"{}", kDefaultMakerHomePage},
        {"not json", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https://shop.example.com/norqal?a=1"})",
         L"https://shop.example.com/norqal?a=1"},
        {R"({"makerHomePage": "HTTP://127.0.0.1:8480/"})", L"HTTP://127.0.0.1:8480/"},
        {R"({"makerHomePage": 42})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "C:\\Windows\\system32\\calc.exe"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "file:///C:/Windows/win.ini"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https://a.example.com/ -x"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https://a.example.com/\" \"b"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https://例子.cn/"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https://"})", kDefaultMakerHomePage},
        {R"({"makerHomePage": "https:///path"})", kDefaultMakerHomePage},
        {R"x({"makerHomePage": "javascript:alert(1)"})x", kDefaultMakerHomePage},
    };
    nqx::test::TempFolder folder;
    const std::filesystem::path file = folder / "setting.json";
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        if (c.file) std::ofstream(file, std::ios::binary) << c.file;
        EXPECT_EQ(MakerHomePageFromSettingFile(file.wstring()), c.page) << (c.file ? c.file : "(none)");
    }
    EXPECT_FALSE(IsWebPageAddress(L"https://a.example.com/" + std::wstring(2100, L'x')));
    EXPECT_TRUE(IsWebPageAddress(kHelpCenterPage));
}

}  // namespace
