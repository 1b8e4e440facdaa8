// The restore driven as a person would: start in the dialog, confirm on the token; a backup of
// another token takes that token's backup key on the on-screen keys; and each refusal.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "backup/backup_store.h"
#include "backup_windows_fixture.h"
#include "restore_dialog.h"
#include "restore_key_map_wnd.h"
#include "popup_fixture.h"

namespace {

using namespace backup_test;
using DuiLib::CPaintManagerUI;

constexpr wchar_t kKeyWindow[] = L"PopupMsg_UIKeyMapWnd";

// Presses the token's key every 150 ms while it lives.
class KeepPressing {
public:
    explicit KeepPressing(Token& token)
        : thread_([this, &token] {
              while (!stop_) {
                  ::Sleep(150);
                  token.token->PressKey();
              }
          }) {}
    ~KeepPressing() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The restore dialog once it is up, by its caption.
HWND RestoreDialog() {
    for (HWND w = nullptr; (w = ::FindWindowExW(nullptr, w, L"#32770", L"Norqix弹出对话框")) != nullptr;) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(w) && ::GetDlgItem(w, 1601)) return w;
    }
    return nullptr;
}

void ClickStartWhenShown(int tries = 200) {
    duitest::RunLater(
        [=] {
            if (HWND dialog = RestoreDialog())
                ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            else if (tries > 0)
                ClickStartWhenShown(tries - 1);
        },
        50);
}

// Clicks the keys of the 32 hex digits of a backup key, from the first edit on.
// The key typed with the on-screen keys in the order the token's screen shows (symbol[digit]).
void TypeKey(CPaintManagerUI& pm, const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& symbol) {
    for (uint8_t byte : key) {
        for (int digit : {byte >> 4, byte & 0xF}) {
            if (!::IsWindow(pm.GetPaintWindow())) return;  // closed after the eighth group
            EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, std::to_wstring(symbol[digit]).c_str())));
        }
    }
}

class RestoreTest : public WindowsTest {
protected:
    // A backup file of token number index, stored as the client stores it; returns its name.
    std::string BackupOf(int index) {
        OpenToken(index);
        Token& token = tokens_->At(index);
        unsigned char* data = nullptr;
        uint32_t length = 0;
        TOKEN_STATUS status = 0;
        {
            KeepPressing press(token);
            status = dev_Backup(g_hDevice, &data, &length, g_deviceInfo.szModel, g_deviceInfo.szFirmware,
                                nullptr, 0);
        }
        EXPECT_EQ(status, TOKEN_STATUS_OK);
        nqx::client::AddBackupRequest request;
        request.blob = {data, length};
        request.name = L"test";
        request.now = std::time(nullptr) + static_cast<int64_t>(index);
        const auto result = nqx::client::BackupStore(folder_).AddBackup(request);
        FreeDLLMemory(data);
        EXPECT_EQ(result.status, nqx::client::BackupStoreStatus::kOk);
        return std::string(nqx::client::RecordText(result.record.fileName));
    }
    INT_PTR Restore(const std::string& file) {
        ClickStartWhenShown();
        return RunRestore(DeviceContext::Instance(), nullptr, folder_, file, messages_.Fn());
    }
    std::wstring PathOf(const std::string& file) const {
        return folder_ + L"\\" + std::wstring(file.begin(), file.end());
    }
    Messages messages_;
};

TEST_F(RestoreTest, OwnBackupGoesBackAfterTheKeyPress) {
    Token& token = AddToken();
    const std::string file = BackupOf(0);
    OpenToken(0);
    INT_PTR result = 0;
    {
        KeepPressing press(token);
        result = Restore(file);
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复成功。"});
}

TEST_F(RestoreTest, AnotherTokensBackupTakesItsKeyOnTheOnScreenKeys) {
    Token& first = AddToken();
    AddToken();
    const std::string file = BackupOf(0);
    OpenToken(1);
    const auto key = first.book->BackupKeyOnScreen();
    std::unique_ptr<KeepPressing> press;
    WhenShown(kKeyWindow, [&](CPaintManagerUI& pm, HWND window) {
        // The physical keyboard types nothing into the key's groups.
        auto* edit = duitest::Find<DuiLib::CEditUI>(pm, L"edit_0");
        duitest::Click(pm, edit);
        duitest::PostKey(window, 'A');
        duitest::Pump(100);
        EXPECT_EQ(duitest::Text(edit), L"");
        // Key n is labelled n in hex, the symbol the token's screen names beside each digit of the
        // key; groups are masked.
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(duitest::Text(duitest::Find(pm, std::to_wstring(n).c_str())),
                      std::wstring(1, L"0123456789ABCDEF"[n]));
        EXPECT_TRUE(edit->IsPasswordMode());
        for (int i = 0; i < 4; ++i) duitest::Click(pm, duitest::Find(pm, L"7"));
        EXPECT_EQ(duitest::Text(edit), std::wstring(4, wchar_t(0xA7)));
        popups_test::ScreenshotOfPopups(L"restore_keys");
        // The focused group is emptied at once; then the key from the first group on.
        duitest::Click(pm, edit);
        duitest::Click(pm, duitest::Find(pm, L"opt_backspace"));
        EXPECT_EQ(duitest::Text(edit), L"");
        // The edit keeps the focus for the first group; after it the groups fill in order.
        const auto symbols = tokens_->At(1).book->KeySymbolsOnScreen();
        ASSERT_TRUE(symbols.has_value()) << "the token shows no key map while the key window waits";
        TypeKey(pm, key, *symbols);
    });
    WhenShown(kResponseBox,
              [&](CPaintManagerUI&, HWND) { press = std::make_unique<KeepPressing>(tokens_->At(1)); });
    const INT_PTR result = Restore(file);
    press.reset();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复成功。"});
}

TEST_F(RestoreTest, WrongKeyAsksAgainAndFromTheSecondTimeSaysWhy) {
    AddToken();
    AddToken();
    const std::string file = BackupOf(0);
    OpenToken(1);
    std::array<uint8_t, 16> wrong{};
    wrong.fill(0x5A);
    int windows = 0;
    std::unique_ptr<KeepPressing> press;
    std::function<void()> arm = [&] {
        WhenShown(kKeyWindow, [&](CPaintManagerUI& pm, HWND) {
            ++windows;
            press.reset();
            if (windows == 3) {
                EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"opt_close")));
                return;
            }
            WhenShown(kResponseBox, [&](CPaintManagerUI&, HWND) {
                press = std::make_unique<KeepPressing>(tokens_->At(1));
            });
            const auto symbols = tokens_->At(1).book->KeySymbolsOnScreen();
            ASSERT_TRUE(symbols.has_value());
            TypeKey(pm, wrong, *symbols);
            duitest::RunLater(arm, 300);
        });
    };
    arm();
    EXPECT_EQ(Restore(file), IDCANCEL);
    press.reset();
    EXPECT_EQ(windows, 3);
    // The first wrong key says nothing; leaving the third key window says the restore did not happen.
    ASSERT_EQ(messages_.texts.size(), 2u);
    EXPECT_NE(messages_.texts[0].find(L"备份密钥错误，错误代码：0x64051092"), std::wstring::npos);
    EXPECT_EQ(messages_.texts[1], L"恢复已取消或恢复失败。");
}

// Enter, Escape and Alt+F4 on the keyboard itself, through the system's input: what a keyboard
// hook sees, where keys posted to a window pass it by.
void PressLeavingKeysOnTheKeyboard(HWND window) {
    const HWND target = nqx::test::KeyTarget();
    EXPECT_TRUE(target == window || ::IsChild(window, target)) << "the keys would go elsewhere";
    std::vector<INPUT> input;
    auto add = [&input](WORD vk, bool up) {
        INPUT one{};
        one.type = INPUT_KEYBOARD;
        one.ki.wVk = vk;
        one.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        input.push_back(one);
    };
    for (WORD vk : {WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
        add(vk, false);
        add(vk, true);
    }
    add(VK_MENU, false);
    add(VK_F4, false);
    add(VK_F4, true);
    add(VK_MENU, true);
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// Enter, Escape and Alt+F4 pressed where the keyboard sends them (the window with the focus, which
// must be `window` or one of its children), then, once they are handled, whether `window` is still
// up; then `after` runs.
void KeysThen(HWND window, std::function<void(bool stillOpen)> after,
              void (*press)(HWND) = PressLeavingKeys) {
    press(window);
    duitest::RunLater([=] { after(::IsWindow(window) && ::IsWindowVisible(window)); }, 300);
}

// While the token waits for its key (the restore itself, the key window, the box that asks for the
// key press after it), Enter, Escape and Alt+F4 change nothing: the windows and the token's wait
// stay, and the key pressed on the token then restores.
TEST_F(RestoreTest, KeysWhileTheTokenWaitsLeaveTheRestoreToTheTokensKey) {
    for (bool keyWindow : {false, true}) {
        SCOPED_TRACE(keyWindow ? "another token's backup" : "own backup");
        TearDown();
        SetUp();
        messages_.texts.clear();
        Token& first = AddToken();
        if (keyWindow) AddToken();
        const std::string file = BackupOf(0);
        const int restoredOn = keyWindow ? 1 : 0;
        OpenToken(restoredOn);
        Token& target = tokens_->At(restoredOn);
        std::unique_ptr<KeepPressing> press;
        std::vector<std::string> stayed;
        auto waiting = [&] { return target.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting; };
        if (!keyWindow) {
            WhenTokenWaits(target, [&] {
                const HWND dialog = RestoreDialog();
                ASSERT_NE(dialog, nullptr);
                KeysThen(dialog, [&](bool open) {
                    if (open && waiting()) stayed.push_back("restore");
                    press = std::make_unique<KeepPressing>(target);
                });
            });
        } else {
            const auto key = first.book->BackupKeyOnScreen();
            WhenShown(kKeyWindow, [&, key](CPaintManagerUI& pm, HWND window) {
                CPaintManagerUI* keys = &pm;  // the window's own, alive while the window is
                // The window's keyboard hook shuts out the keyboard itself.
                KeysThen(
                    window,
                    [&, key, keys](bool open) {
                        if (!open) return;  // the restore has ended: nothing left to type into
                        stayed.push_back("key window");
                        const auto symbols = target.book->KeySymbolsOnScreen();
                        ASSERT_TRUE(symbols.has_value());
                        TypeKey(*keys, key, *symbols);
                    },
                    PressLeavingKeysOnTheKeyboard);
            });
            WhenShown(kResponseBox, [&](CPaintManagerUI&, HWND box) {
                KeysThen(box, [&](bool open) {
                    if (open && RestoreDialog() && waiting()) stayed.push_back("key press box");
                    press = std::make_unique<KeepPressing>(target);
                });
            });
        }
        const INT_PTR result = Restore(file);
        duitest::Pump(400);  // a restore the keys ended: the checks still run while their state lives
        press.reset();
        const std::vector<std::string> everyWait =
            keyWindow ? std::vector<std::string>{"key window", "key press box"}
                      : std::vector<std::string>{"restore"};
        EXPECT_EQ(stayed, everyWait);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复成功。"});
    }
}

// The key window's own way out ends the restore, and the person is told that nothing was restored.
TEST_F(RestoreTest, LeavingTheKeyWindowSaysTheRestoreDidNotHappen) {
    AddToken();
    AddToken();
    const std::string file = BackupOf(0);
    OpenToken(1);
    ClickWhenShown(kKeyWindow, L"opt_close");
    EXPECT_EQ(Restore(file), IDCANCEL);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复已取消或恢复失败。"});
}

// Nobody types the key: the token's time for it runs out, the key window says "按键超时。" and the
// restore says that nothing was restored.
TEST_F(RestoreTest, AKeyNeverTypedTimesOutOnTheToken) {
    AddToken();
    AddToken(u"Q9-7740", std::chrono::milliseconds(1500));
    const std::string file = BackupOf(0);
    OpenToken(1);
    std::wstring said;
    WhenShown(L"PopupMsg_UIMsgbox", [&](CPaintManagerUI& pm, HWND) {
        said = duitest::Text(duitest::Find(pm, L"l_Info"));
        duitest::Click(pm, duitest::Find(pm, L"btn_OK"));
    });
    // A token that never times out leaves the window to its close button, so that the test ends.
    auto running = std::make_shared<bool>(true);
    duitest::RunLater(
        [running] {
            if (!*running) return;
            WhenShown(
                kKeyWindow,
                [](CPaintManagerUI& pm, HWND) { duitest::Click(pm, duitest::Find(pm, L"opt_close")); }, 0);
        },
        15000);
    const INT_PTR result = Restore(file);
    *running = false;
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(said, L"按键超时。");
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复已取消或恢复失败。"});
}

TEST_F(RestoreTest, MissingDamagedAndRefusedBackupsEachHaveTheirMessage) {
    Token& token = AddToken(u"Q9-7740", std::chrono::milliseconds(1500));
    const std::string file = BackupOf(0);
    OpenToken(0);

    // A missing file: the dialog stays open and queues nothing; Cancel ends it.
    std::string missing = "20000101000000.auv";
    duitest::RunLater(
        [&] {
            if (HWND dialog = RestoreDialog()) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        1500);
    EXPECT_EQ(Restore(missing), IDCANCEL);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"备份文件找不到了。请从列表中删除该备份。"});

    // A damaged file: the token refuses it.
    messages_.texts.clear();
    std::vector<uint8_t> bytes;
    nqx::client::BackupStore(folder_).ReadBackupFile(file, &bytes);
    bytes[bytes.size() / 2] ^= 0x40;
    std::ofstream(std::filesystem::path(PathOf(file)), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    {
        KeepPressing press(token);
        EXPECT_EQ(Restore(file), IDCANCEL);
    }
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复已取消或恢复失败。"});
    bytes[bytes.size() / 2] ^= 0x40;
    std::ofstream(std::filesystem::path(PathOf(file)), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // Cancelled on the token, and left to time out.
    for (bool cancel : {true, false}) {
        messages_.texts.clear();
        std::thread act;
        if (cancel)
            act = std::thread([&] {
                ::Sleep(800);
                token.token->CancelOnToken();
            });
        EXPECT_EQ(Restore(file), IDCANCEL);
        if (act.joinable()) act.join();
        EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L"恢复已取消或恢复失败。"});
    }

    // A first-generation token does not take a second-generation backup.
    AddToken(u"N6E-7702");
    OpenToken(1);
    messages_.texts.clear();
    DeviceContext::Instance().SetNewGeneration(true);  // its power-on password is not the question here
    EXPECT_EQ(Restore(file), IDCANCEL);
    EXPECT_EQ(messages_.texts, std::vector<std::wstring>{L" 当前连接Norqal不支持该备份数据的恢复。"});
}

TEST(RestoreTexts, EachRefusalHasItsText) {
    EXPECT_EQ(std::wstring(RestoreFailureText(0x6405108E)), L"主密钥已满。");
    EXPECT_EQ(std::wstring(RestoreFailureText(0x640510A0)), L"密码已满。");
    EXPECT_EQ(std::wstring(RestoreFailureText(0x640510A3)), L"密条已满。");
    EXPECT_EQ(std::wstring(RestoreFailureText(0x640510A6)), L"分类已满。");
    EXPECT_EQ(std::wstring(RestoreFailureText(0x64056608)), L"请登录Norqal。");
    EXPECT_EQ(std::wstring(RestoreFailureText(0x6405E005)), L"恢复已取消或恢复失败。");
    EXPECT_EQ(RestoreFailureText(0x6405108F), nullptr);
    const wchar_t group[4] = {0xA0, 0xA5, 0xAF, 0xA1};
    EXPECT_EQ(BackupKeyGroupBytes(8, group), (std::array<uint8_t, 7>{0x1B, 0x4C, 8, 0xA0, 0xA5, 0xAF, 0xA1}));
}

}  // namespace
