// The first generation's account dialogs against nqx-vcloud (run-with-vcloud.sh) and virtual
// tokens in this process: the binding from the reminder through sign-up to the result page, the
// login's refusals and picture captcha, the check-code step and its countdown, the password reset,
// the sign-up's refusals, and the prompts of the backup tab and of a binding the token lacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "account_device_resource.h"
#include "account_dialog_kit.h"
#include "action_log.h"
#include "bind_captcha_dialog.h"
#include "bind_flow.h"
#include "bind_login_dialog.h"
#include "bind_notices.h"
#include "client_globals.h"
#include "cloud_fixture.h"
#include "client_on_cloud.h"
#include "files/data_folder.h"
#include "key_input.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "register_dialogs.h"
#include "reset_password_dialogs.h"
#include "resource.h"
#include "screenshot.h"
#include "test_driver.h"
#include "device_context.h"
#include "service_telephone.h"
#include "temp_folder.h"
#include "testsupport/virtual_tokens.h"
#include "unlock_dialogs.h"

namespace {

using nqlcomm::test::VirtualCloud;
using nqx::test::PumpMessagesUntil;
using nqx::vtoken::test::AttachedToken;
using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::VirtualTokens;

constexpr char kPassword[] = "secret11";
constexpr wchar_t kPasswordW[] = L"secret11";

std::wstring W(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

void Shot(const wchar_t* name) {
    duitest::Pump(300);
    nqx::test::SaveScreenshot(name);
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

bool TextStarts(HWND dialog, int id, const wchar_t* prefix) {
    wchar_t text[64] = {};
    ::GetDlgItemTextW(dialog, id, text, 64);
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool ItemVisible(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    return item && ::IsWindowVisible(item);
}

bool ItemEnabled(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    return item && ::IsWindowEnabled(item);
}

// A shown dialog of this thread whose title reads title and that has the control mustHave.
HWND FindDialog(const std::wstring& title, int mustHave, HWND not_ = nullptr, int titleId = IDC_TITLE_TEXT) {
    struct Search {
        std::wstring title;
        int titleId, mustHave;
        HWND not_, found = nullptr;
    } search{title, titleId, mustHave, not_};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (window != s->not_ && ::IsWindowVisible(window) && ItemText(window, s->titleId) == s->title &&
                (s->mustHave == 0 || ::GetDlgItem(window, s->mustHave))) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(const std::wstring& title, int mustHave, HWND not_ = nullptr,
                   int titleId = IDC_TITLE_TEXT) {
    HWND found = nullptr;
    PumpMessagesUntil([&] { return (found = FindDialog(title, mustHave, not_, titleId)) != nullptr; }, 10000);
    return found;
}

// The main window of the test, which CloseAllDialogs leaves alone (its Cancel asks to quit).
HWND g_mainWindow = nullptr;

// Ends every dialog of this thread, so that a failed step does not leave the test waiting.
void CloseAllDialogs() {
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            wchar_t cls[64] = {};
            ::GetClassNameW(window, cls, 64);
            if (window != g_mainWindow && std::wstring(cls) == L"#32770" && ::IsWindowVisible(window))
                ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        },
        0);
}

// The client message box now shown: its text, then closed with OK.
std::wstring TakeClientMessage() {
    HWND box = WaitForDialog(L"Norqix", 0, nullptr, IDC_MSGBOX_TITLE);
    if (!box) return L"(no message)";
    const std::wstring text = ItemText(box, IDC_MSGBOX_TEXT);
    ::SendMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

// Runs fn with the dialog once it shows up, checking from whatever loop runs without blocking it
// (the dialog may open in a loop nested deeper than this check).
void WhenDialog(const std::wstring& title, int mustHave, std::function<void(HWND)> fn, HWND not_ = nullptr,
                int tries = 300) {
    duitest::RunLater(
        [=] {
            HWND found = FindDialog(title, mustHave, not_);
            if (found && (!not_ || !::IsWindowVisible(not_))) {
                duitest::Pump(100);
                fn(found);
            } else if (tries > 0) {
                WhenDialog(title, mustHave, fn, not_, tries - 1);
            }
        },
        50);
}

// Takes the client message box's text once one shows up, checking from whatever loop runs.
void WhenMessage(std::wstring& text, int tries = 200) {
    duitest::RunLater(
        [&text, tries] {
            if (FindDialog(L"Norqix", 0, nullptr, IDC_MSGBOX_TITLE))
                text = TakeClientMessage();
            else if (tries > 0)
                WhenMessage(text, tries - 1);
        },
        50);
}

// The number of seconds a countdown button shows ("剩余%dS"), or -1.
int SecondsLeft(HWND dialog, int id) {
    const std::wstring text = ItemText(dialog, id);
    if (text.size() < 4 || text.compare(0, 2, L"剩余") != 0 || text.back() != L'S') return -1;
    return std::stoi(text.substr(2, text.size() - 3));
}

// Whether the account dialog (any other window counts as answered) has no answer of the cloud or
// the token to wait for.
bool Answered(HWND dialog) {
    auto* form = dynamic_cast<CAccountFormDialog*>(CWnd::FromHandlePermanent(dialog));
    return !::IsWindow(dialog) || !form || !form->Waiting();
}

// Runs the dialog's messages until what it asked the cloud or the token is answered.
void WaitAnswered(HWND dialog) {
    if (Answered(dialog)) return;
    EXPECT_TRUE(PumpMessagesUntil([dialog] { return Answered(dialog); }, 20000)) << "no answer came";
}

// Presses a command button of the dialog and waits for the answer of the step it starts.
void Press(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, id, 0);
    WaitAnswered(dialog);
}

// Presses a command button of the dialog once what it waits for is answered; fn then runs inside
// whatever modal loop the button opens, at once or once the step it starts is answered. (A dialog
// that opens from an answer of the main window's flow is caught with WhenDialog: a loop that waits
// for it here would run the flow's dialogs nested inside.)
void WhenAnswered(HWND dialog, std::function<void()> fn, int tries = 400) {
    duitest::RunLater(
        [=] {
            if (Answered(dialog) || tries <= 0)
                fn();
            else
                WhenAnswered(dialog, fn, tries - 1);
        },
        50);
}

void PressThen(HWND dialog, int id, std::function<void()> fn) {
    WaitAnswered(dialog);
    WhenAnswered(dialog, std::move(fn));
    ::SendMessageW(dialog, WM_COMMAND, id, 0);
}

void ClickLink(HWND dialog, int id) {
    NMHDR header{::GetDlgItem(dialog, id), static_cast<UINT_PTR>(id), static_cast<UINT>(NM_CLICK)};
    ::SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&header));
}

void Type(HWND dialog, int id, const std::wstring& text) {
    ::SetDlgItemTextW(dialog, id, text.c_str());
}

// Runs the dialog modally; fn acts on it once it is shown and (unless told otherwise) what it asks
// on opening is answered. A dialog still open after fn is closed.
template <class Dialog>
INT_PTR RunDialog(Dialog& dialog, std::function<void(HWND)> fn, bool closeAfter = true,
                  bool answered = true) {
    duitest::RunLater(
        [&dialog, fn, closeAfter, answered] {
            PumpMessagesUntil([&] { return dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd); }, 5000);
            HWND window = dialog.m_hWnd;
            if (answered) WaitAnswered(window);
            fn(window);
            if (closeAfter && ::IsWindow(window)) ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        },
        50);
    return dialog.DoModal();
}

// The cloud's wait before another check code, for one test, then back to run-with-vcloud.sh's 2 s.
// A dialog that shows its countdown only from its first tick, a second after the send, shows none
// at all when that tick comes (a loaded machine) after so short a wait is over.
class CloudResendWait {
public:
    explicit CloudResendWait(int seconds) { VirtualCloud::Control("resend-wait " + std::to_string(seconds)); }
    ~CloudResendWait() { VirtualCloud::Control("resend-wait 2"); }
    CloudResendWait(const CloudResendWait&) = delete;
    CloudResendWait& operator=(const CloudResendWait&) = delete;
};

void RegisterAccount(const std::string& account) {
    ASSERT_EQ(eCloud_mobileRegister(account.c_str(), SendCheckCode(account, "register").c_str(), kPassword,
                                    first_gen::MachineCode().c_str()),
              NQLCOMM_CLOUD_OK);
}

// Pixels of the icons' blue (#0E8FE7) on the screen inside the control: a picture really drawn.
int IconPixels(HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    HDC screen = ::GetDC(nullptr);
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF c = ::GetPixel(screen, x, y);
            if (GetRValue(c) < 80 && GetGValue(c) > 110 && GetGValue(c) < 180 && GetBValue(c) > 200) ++count;
        }
    ::ReleaseDC(nullptr, screen);
    return count;
}

// The picture an image button draws behind its own.
struct ButtonBackground : CImgButton {
    static constexpr CImage* CImgButton::*kMember = &ButtonBackground::m_pParentBackground;
};

// The picture statics (SS_BITMAP) of the dialog, in template order.
std::vector<HWND> PictureStatics(HWND dialog) {
    std::vector<HWND> found;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        ::GetClassNameW(child, cls, 16);
        if (_wcsicmp(cls, L"Static") == 0 && (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
            found.push_back(child);
    }
    return found;
}

// Every picture static of the dialog shows its icon.
void ExpectIconsDrawn(HWND dialog, size_t expected, const wchar_t* shot) {
    duitest::Pump(300);
    const std::vector<HWND> icons = PictureStatics(dialog);
    ASSERT_EQ(icons.size(), expected) << shot;
    for (HWND icon : icons) {
        EXPECT_TRUE(::IsWindowVisible(icon)) << shot;
        EXPECT_GT(IconPixels(icon), 20) << shot << " control " << ::GetDlgCtrlID(icon);
    }
    Shot(shot);
}

class FirstGenAccount : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualCloud::Available()) GTEST_SKIP() << "needs nqx-vcloud (run-with-vcloud.sh)";
        StartClientOnVirtualCloud();
        if (HasFatalFailure()) return;
        g_tLastBindCaptcha = g_tLastResetCaptcha = g_tLastRegisterCaptcha = 0;
    }
    void TearDown() override {
        CloseAllDialogs();
        duitest::Pump(200);
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
        g_mainWindow = nullptr;
        if (!VirtualCloud::Available()) return;
        VirtualCloud::Control("online");
        VirtualCloud::Control("slow 0");
    }
    CNQLClientDlg& Open(bool reminder = false) {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        dlg_->m_reminders.EnableBindReminder(reminder);
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        g_mainWindow = dlg_->m_hWnd;
        PumpMessagesUntil([] { return false; }, 300);
        return *dlg_;
    }
    // The main window's command, the window closed at once, and what follows for waitMs.
    void CommandThenClose(UINT command, DWORD waitMs) {
        dlg_->SendMessage(WM_COMMAND, command);
        dlg_->DestroyWindow();
        dlg_.reset();
        g_mainWindow = nullptr;
        PumpMessagesUntil([] { return false; }, waitMs);
    }
    // An activated, unbound first-generation token with a serial of its own.
    AttachedToken& UnboundToken(const std::string& serial) {
        nqx::vtoken::book::InitialFlags flags;
        flags.userKey = false;
        return tokens_.Add(kFirstGen, flags, u"1.02.003", serial);
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

// ---- The binding through the main window -----------------------------------------------------------

TEST_F(FirstGenAccount, ReminderLeadsThroughSignUpAndCheckCodeToABoundToken) {
    const std::string serial = "NQ16000000003101";
    const std::string account = "13800003101";
    UnboundToken(serial);
    bool resultShown = false;
    // The reminder opens while the main window opens; each step runs inside the dialog before it.
    WhenDialog(L"提示", IDC_BIND_MSG_LINE1, [&](HWND prompt) {
        EXPECT_EQ(ItemText(prompt, IDC_BIND_MSG_LINE1),
                  L"Norqal与帐号绑定后，Norqal可以更好的保护帐号安全；");
        EXPECT_EQ(ItemText(prompt, IDC_BIND_MSG_LINE2), L"绑定后，才能对Norqal的备份文件进行加密保护；");
        EXPECT_EQ(ItemText(prompt, IDC_BIND_MSG_LINE3), L"绑定后可以获得更多功能体验。");
        EXPECT_TRUE(ItemVisible(prompt, IDC_BIND_MSG_LINE3));
        EXPECT_FALSE(ItemVisible(prompt, IDC_BIND_MSG_BACKUP));
        Shot(L"bind_reminder");
        // The login opens with the cloud's answer whether it holds the binding.
        WhenDialog(L"绑定Norqal", IDC_BIND_LOGIN_SIGN_UP, [&](HWND login) {
            Shot(L"bind_login");
            duitest::RunLater(
                [&, login] {
                    HWND reg = WaitForDialog(L"注册账号", IDC_REGISTER_SEND);
                    if (!reg) return CloseAllDialogs();
                    Type(reg, IDC_REGISTER_ACCOUNT, W(account));
                    Press(reg, IDC_REGISTER_SEND);
                    EXPECT_FALSE(ItemEnabled(reg, IDC_REGISTER_SEND));
                    EXPECT_EQ(ItemText(reg, IDC_REGISTER_SEND), L"剩余2S");  // the cloud's wait
                    const std::string code = VirtualCloud::LastCode(account, "register");
                    ASSERT_EQ(code.size(), 6u);
                    Type(reg, IDC_REGISTER_CODE, W(code));
                    Shot(L"register");
                    PressThen(reg, IDOK, [&, login] {
                        HWND second = WaitForDialog(L"注册账号", IDC_REGISTER_10_PASSWORD);
                        if (!second) return CloseAllDialogs();
                        Type(second, IDC_REGISTER_10_PASSWORD, kPasswordW);
                        Type(second, IDC_REGISTER_10_AGAIN, kPasswordW);
                        Shot(L"register_password");
                        PressThen(second, IDOK, [&, login] {
                            HWND done = WaitForDialog(L"注册账号", IDC_REGISTER_20_COUNTDOWN);
                            if (!done) return CloseAllDialogs();
                            EXPECT_EQ(ItemText(done, IDC_REGISTER_20_TEXT), L"恭喜您，注册完成！");
                            Shot(L"register_done");
                            // It closes itself after three seconds; a new login follows.
                            WhenDialog(
                                L"绑定Norqal", IDC_BIND_LOGIN_SIGN_UP,
                                [&](HWND again) {
                                    Type(again, IDC_BIND_LOGIN_ACCOUNT, W(account));
                                    Type(again, IDC_BIND_LOGIN_PASSWORD, kPasswordW);
                                    PressThen(again, IDOK, [&] {
                                        HWND check = WaitForDialog(L"绑定Norqal", IDC_BIND_CAPTCHA_SEND);
                                        if (!check) return CloseAllDialogs();
                                        WaitAnswered(check);
                                        EXPECT_EQ(ItemText(check, IDC_BIND_CAPTCHA_SERIAL),
                                                  L"NQ16 0000 0000 3101");
                                        EXPECT_EQ(ItemText(check, IDC_BIND_CAPTCHA_DESTINATION), L"******01");
                                        // The code went out on opening; the button waits.
                                        EXPECT_FALSE(ItemEnabled(check, IDC_BIND_CAPTCHA_SEND));
                                        const std::string bindCode = VirtualCloud::LastCode(account, "bind");
                                        ASSERT_EQ(bindCode.size(), 6u);
                                        Type(check, IDC_BIND_CAPTCHA_CODE, W(bindCode));
                                        Shot(L"bind_check_code");
                                        PressThen(check, IDOK, [&] {
                                            HWND result =
                                                WaitForDialog(L"绑定Norqal", IDC_BIND_SUCCESS_RESULT);
                                            if (!result) return CloseAllDialogs();
                                            EXPECT_TRUE(ItemVisible(result, IDC_BIND_SUCCESS_RESULT));
                                            EXPECT_EQ(ItemText(result, IDC_BIND_SUCCESS_RESULT),
                                                      L"恭喜您，绑定成功！");
                                            EXPECT_EQ(ItemText(result, IDC_BIND_SUCCESS_SERIAL),
                                                      L"NQ16 0000 0000 3101");
                                            resultShown = true;
                                            Shot(L"bind_success");
                                            ::SendMessageW(result, WM_COMMAND, IDOK, 0);
                                        });
                                    });
                                },
                                login);
                        });
                    });
                },
                100);
            WaitAnswered(login);
            ClickLink(login, IDC_BIND_LOGIN_SIGN_UP);
        });
        ::SendMessageW(prompt, WM_COMMAND, IDOK, 0);
    });
    CNQLClientDlg& dlg = Open(true);
    PumpMessagesUntil([&] { return resultShown && !dlg.m_reminders.Binding(); }, 20000);
    ASSERT_TRUE(resultShown);
    EXPECT_TRUE(dlg.m_reminders.Bound());
    EXPECT_EQ(std::wstring(dlg.m_pages.Extras().bindingValue.GetWindowText().GetString()), L"已绑定");
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    EXPECT_FALSE(FirstGenTokenUnbound(DeviceContext::Instance()));
    EXPECT_EQ(eCloud_checkBindStatus(serial.c_str()), NQLCOMM_CLOUD_OK);
    EXPECT_EQ(g_tLastBindCaptcha, 0u);
    EXPECT_EQ(g_tLastRegisterCaptcha, 0u);
}

TEST_F(FirstGenAccount, BackupTabOfAnUnboundTokenAsksForTheBindingAndCompletesOneTheCloudHolds) {
    const std::string serial = "NQ16000000003102";
    const std::string account = "13800003102";
    // The cloud binds the serial through a first token of it; a second one with the same serial
    // lacks the user key.
    RegisterAccount(account);
    AttachedToken& first = UnboundToken(serial);
    CNQLClientDlg& dlg = Open();
    uint32_t count = 0;
    ASSERT_EQ(
        eCloud_bindDevice(g_hDevice, serial.c_str(), account.c_str(), SendCheckCode(account, "bind").c_str(),
                          kPassword, first_gen::MachineCode().c_str(), "", &count),
        NQLCOMM_CLOUD_OK);
    first.token->Unplug();
    UnboundToken(serial);
    dlg.m_detection.OpenDevice(TRUE);
    dlg.ShowDeviceState();
    ASSERT_EQ(dlg.m_pages.CurrentPage(), kPageHome);
    ASSERT_TRUE(FirstGenTokenUnbound(DeviceContext::Instance()));

    // Cancel: nothing changes.
    PressThen(dlg.m_hWnd, IDC_TAB_BACKUP, [&] {
        HWND prompt = WaitForDialog(L"提示", IDC_BIND_MSG_BACKUP);
        if (!prompt) return CloseAllDialogs();
        EXPECT_TRUE(ItemVisible(prompt, IDC_BIND_MSG_BACKUP));
        EXPECT_EQ(ItemText(prompt, IDC_BIND_MSG_BACKUP), L"Norqal需绑定后才可进行备份");
        EXPECT_FALSE(ItemVisible(prompt, IDC_BIND_MSG_LINE1));
        Shot(L"bind_reminder_backup");
        ::SendMessageW(prompt, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageHome);

    // "去绑定": the cloud holds the binding, so the continue prompt, the key, and the backup page.
    std::wstring resultText;
    PressThen(dlg.m_hWnd, IDC_TAB_BACKUP, [&] {
        HWND prompt = WaitForDialog(L"提示", IDC_BIND_MSG_BACKUP);
        if (!prompt) return CloseAllDialogs();
        // The prompts and the result open with the answers of the cloud and the token.
        WhenDialog(L"提示", IDC_CON_BIND_MSG_TEXT, [&](HWND more) {
            EXPECT_EQ(ItemText(more, IDC_CON_BIND_MSG_TEXT), L"绑定未完成，继续完成绑定操作");
            WhenDialog(
                L"绑定Norqal", IDC_BIND_SUCCESS_RESULT_BACKUP,
                [&](HWND result) {
                    EXPECT_FALSE(ItemVisible(result, IDC_BIND_SUCCESS_RESULT));
                    resultText = ItemText(result, IDC_BIND_SUCCESS_RESULT_BACKUP);
                    Shot(L"bind_success_backup");
                    ::SendMessageW(result, WM_COMMAND, IDOK, 0);
                },
                more);
            ::SendMessageW(more, WM_COMMAND, IDOK, 0);
        });
        ::SendMessageW(prompt, WM_COMMAND, IDOK, 0);
    });
    // The binding goes on after the command returned: the window answers meanwhile.
    EXPECT_TRUE(PumpMessagesUntil([&] { return !resultText.empty() && !dlg.m_reminders.Binding(); }, 20000));
    EXPECT_EQ(resultText, L"恭喜您，绑定成功，马上进入数据备份吧！");
    EXPECT_FALSE(FirstGenTokenUnbound(DeviceContext::Instance()));
    EXPECT_TRUE(dlg.m_reminders.Bound());
    EXPECT_EQ(dlg.m_pages.CurrentPage(), kPageBackup);
}

// ---- The binding login ---------------------------------------------------------------------------

TEST_F(FirstGenAccount, LoginRefusesWithItsTextsAndAsksForThePictureAfterThreeFailures) {
    const std::string account = "13800003103";
    RegisterAccount(account);
    const std::wstring accountW = W(account);
    CDialog_bind_login login;
    RunDialog(login, [&](HWND d) {
        struct Case {
            const wchar_t* account;
            const wchar_t* password;
            int label;
            const wchar_t* text;
        } const inputs[] = {
            {L"", L"", IDC_BIND_LOGIN_ACCOUNT_ERROR, L"请输入手机号或邮箱"},
            {L"abc", L"", IDC_BIND_LOGIN_ACCOUNT_ERROR, L"请输入正确的手机号或邮箱"},
            {L"13900009999", kPasswordW, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"账户不存在，请核对后重新登录"},
            {L"nobody@example.com", kPasswordW, IDC_BIND_LOGIN_ACCOUNT_ERROR,
             L"账户不存在，请核对后重新登录"},
            {accountW.c_str(), L"", IDC_BIND_LOGIN_PASSWORD_ERROR, L"请输入密码"},
        };
        for (const Case& c : inputs) {
            Type(d, IDC_BIND_LOGIN_ACCOUNT, c.account);
            Type(d, IDC_BIND_LOGIN_PASSWORD, c.password);
            Press(d, IDOK);
            EXPECT_TRUE(ItemVisible(d, c.label)) << c.account;
            EXPECT_EQ(ItemText(d, c.label), c.text) << c.account;
        }
        // The password box shows stars once it has a password of its own.
        Type(d, IDC_BIND_LOGIN_PASSWORD, L"x");
        EXPECT_EQ(::SendDlgItemMessageW(d, IDC_BIND_LOGIN_PASSWORD, EM_GETPASSWORDCHAR, 0, 0), L'*');

        // Three wrong passwords: the third brings the picture before its refusal text.
        Type(d, IDC_BIND_LOGIN_ACCOUNT, W(account));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_FALSE(ItemVisible(d, IDC_BIND_LOGIN_PICTURE)) << i;
            Type(d, IDC_BIND_LOGIN_PASSWORD, L"wrong-" + std::to_wstring(i));
            Press(d, IDOK);
            EXPECT_EQ(ItemText(d, IDC_BIND_LOGIN_PASSWORD_ERROR), L"账户或密码错误，请重新输入") << i;
        }
        EXPECT_TRUE(ItemVisible(d, IDC_BIND_LOGIN_PICTURE));
        EXPECT_TRUE(ItemVisible(d, IDC_BIND_LOGIN_PICTURE_TEXT));
        EXPECT_EQ(login.m_bPicCaptcha, 1);
        Type(d, IDC_BIND_LOGIN_PASSWORD, kPasswordW);
        Press(d, IDOK);
        EXPECT_EQ(ItemText(d, IDC_BIND_LOGIN_PICTURE_ERROR), L"请输入验证码");
        Type(d, IDC_BIND_LOGIN_PICTURE_TEXT, L"zzzz");
        Press(d, IDOK);
        EXPECT_EQ(ItemText(d, IDC_BIND_LOGIN_PICTURE_ERROR), L"验证码错误");
        Shot(L"bind_login_captcha");

        // Cloud answers that the virtual cloud does not give, each with its label and text.
        struct Answer {
            uint32_t code;
            int label;
            const wchar_t* text;
        } const answers[] = {
            {1, IDC_BIND_LOGIN_PASSWORD_ERROR, L"登陆失败"},
            {3, IDC_BIND_LOGIN_PICTURE_ERROR, L"验证码错误"},
            {19, IDC_BIND_LOGIN_PASSWORD_ERROR, L"账户或密码错误，请重新输入"},
            {20, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"请通过邮箱链接验证正式启用该用户（该用户未激活）"},
            {21, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"账号没有登录权限"},
            {22, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"用户已禁止使用该账户进行登录"},
            {23, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"该用户已锁定，请通过密码找回解锁"},
            {24, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"该用户已停用"},
            {4, IDC_BIND_LOGIN_NO_CONNECTION, L"请将计算机连接互联网"},
        };
        for (const Answer& a : answers) {
            for (int id : {IDC_BIND_LOGIN_PASSWORD_ERROR, IDC_BIND_LOGIN_ACCOUNT_ERROR,
                           IDC_BIND_LOGIN_PICTURE_ERROR, IDC_BIND_LOGIN_NO_CONNECTION})
                ::ShowWindow(::GetDlgItem(d, id), SW_HIDE);
            login.ShowLoginAnswer(a.code, 0);
            EXPECT_TRUE(ItemVisible(d, a.label)) << a.code;
            EXPECT_EQ(ItemText(d, a.label), a.text) << a.code;
        }
        // An answer without a text of its own is not passed over in silence.
        std::wstring message;
        duitest::RunLater([&] { message = TakeClientMessage(); }, 100);
        login.ShowLoginAnswer(9, 0);
        EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000009。");
        EXPECT_TRUE(::IsWindow(d));

        // No connection at all.
        VirtualCloud::Control("offline");
        Press(d, IDOK);
        EXPECT_TRUE(ItemVisible(d, IDC_BIND_LOGIN_NO_CONNECTION));
        EXPECT_EQ(ItemText(d, IDC_BIND_LOGIN_NO_CONNECTION), L"请将计算机连接互联网");
        VirtualCloud::Control("online");
    });

    // A new login dialog on this machine shows the picture at once.
    CDialog_bind_login again;
    RunDialog(again, [&](HWND d) {
        EXPECT_TRUE(ItemVisible(d, IDC_BIND_LOGIN_PICTURE));
        EXPECT_EQ(again.m_bPicCaptcha, 1);
    });
}

// ---- The check-code step -------------------------------------------------------------------------

TEST_F(FirstGenAccount, CheckCodeStepSendsOnOpeningCountsDownAndShowsEachRefusal) {
    const std::string account = "13800003104";
    RegisterAccount(account);
    UnboundToken("NQ16000000003104");
    Open();
    CDialog_bind_captcha check(DeviceContext::Instance());
    check.m_strAccount = W(account).c_str();
    check.m_strPassword = kPasswordW;
    const CloudResendWait wait(60);  // the dialog sends on opening
    RunDialog(
        check,
        [&](HWND d) {
            EXPECT_EQ(ItemText(d, IDC_BIND_CAPTCHA_DESTINATION), L"******04");
            EXPECT_EQ(VirtualCloud::LastCode(account, "bind").size(), 6u);
            EXPECT_FALSE(ItemEnabled(d, IDC_BIND_CAPTCHA_SEND));
            // The first tick shows what is left of the cloud's wait; once the wait is over (the send
            // time moved back by it) the next tick frees the button.
            EXPECT_TRUE(
                PumpMessagesUntil([&] { return TextStarts(d, IDC_BIND_CAPTCHA_SEND, L"剩余"); }, 15000));
            EXPECT_GT(SecondsLeft(d, IDC_BIND_CAPTCHA_SEND), 50);
            EXPECT_FALSE(ItemEnabled(d, IDC_BIND_CAPTCHA_SEND));
            g_tLastBindCaptcha -= 60;
            PumpMessagesUntil([&] { return ItemEnabled(d, IDC_BIND_CAPTCHA_SEND); }, 5000);
            EXPECT_EQ(ItemText(d, IDC_BIND_CAPTCHA_SEND), L"重新发送");

            Press(d, IDOK);
            EXPECT_EQ(ItemText(d, IDC_BIND_CAPTCHA_CODE_ERROR), L"请输入校验码");
            Type(d, IDC_BIND_CAPTCHA_CODE, L"000000");
            Press(d, IDOK);
            EXPECT_EQ(ItemText(d, IDC_BIND_CAPTCHA_CODE_ERROR), L"校验码错误或已过期");

            struct Answer {
                uint32_t code;
                int label;
                const wchar_t* text;
            } const answers[] = {
                {1, IDC_BIND_CAPTCHA_NO_CONNECTION, L"登陆失败"},
                {3, IDC_BIND_CAPTCHA_CODE_ERROR, L"校验码错误或已过期"},
                {4, IDC_BIND_CAPTCHA_NO_CONNECTION, L"请将计算机连接互联网"},
                {5, IDC_BIND_CAPTCHA_PICTURE_ERROR, L"请输入正确的验证码"},
                {6, IDC_BIND_CAPTCHA_NO_CONNECTION, L"账号已锁定"},
            };
            for (const Answer& a : answers) {
                check.ShowBindAnswer(a.code, 0);
                EXPECT_TRUE(ItemVisible(d, a.label)) << a.code;
                EXPECT_EQ(ItemText(d, a.label), a.text) << a.code;
            }
            std::wstring message;
            duitest::RunLater([&] { message = TakeClientMessage(); }, 100);
            check.ShowBindAnswer(9, 0);
            EXPECT_EQ(message, L"出错啦，请再尝试一次\r\n错误代码：0x00000009。");

            // A third failure shows the picture; a failed refresh keeps the picture there is.
            EXPECT_FALSE(ItemVisible(d, IDC_BIND_CAPTCHA_PICTURE));
            check.ShowBindAnswer(3, 3);
            WaitAnswered(d);
            EXPECT_TRUE(ItemVisible(d, IDC_BIND_CAPTCHA_PICTURE));
            EXPECT_TRUE(check.m_btnPicture.HasImage());
            Shot(L"bind_check_code_captcha");
            VirtualCloud::Control("offline");
            Press(d, IDC_BIND_CAPTCHA_PICTURE);
            EXPECT_TRUE(check.m_btnPicture.HasImage());
            VirtualCloud::Control("online");

            // A token state error closes the dialog in three seconds, with the next button off.
            check.ShowBindAnswer(7, 0);
            EXPECT_EQ(ItemText(d, IDC_BIND_CAPTCHA_NO_CONNECTION), L"设备状态错误,请重试");
            EXPECT_FALSE(ItemEnabled(d, IDOK));
            PumpMessagesUntil([&] { return check.m_nTicks <= 0; }, 6000);
            EXPECT_EQ(check.m_nTicks, 0);
        },
        false);
    EXPECT_EQ(check.m_nResult, 1);

    // Reopened 30 seconds after a send: no new code, the wait goes on from 150.
    const std::string before = VirtualCloud::LastCode(account, "bind");
    g_tLastBindCaptcha = first_gen::Now() - 30;
    CDialog_bind_captcha reopened(DeviceContext::Instance());
    reopened.m_strAccount = W(account).c_str();
    reopened.m_strPassword = kPasswordW;
    RunDialog(reopened, [&](HWND d) {
        EXPECT_FALSE(ItemEnabled(d, IDC_BIND_CAPTCHA_SEND));
        EXPECT_GE(SecondsLeft(d, IDC_BIND_CAPTCHA_SEND), 145);
        EXPECT_LE(SecondsLeft(d, IDC_BIND_CAPTCHA_SEND), 150);
    });
    EXPECT_EQ(VirtualCloud::LastCode(account, "bind"), before);
}

TEST_F(FirstGenAccount, CheckCodeStepOfAnAccountWithoutInformationSendsNothingAndCloses) {
    DeviceContext::Instance().ClearInfo();
    CDialog_bind_captcha check(DeviceContext::Instance());
    check.m_strAccount = L"13800003199";  // no such account
    check.m_strPassword = kPasswordW;
    std::wstring message, destination;
    const INT_PTR result = RunDialog(check, [&](HWND d) {
        destination = ItemText(d, IDC_BIND_CAPTCHA_DESTINATION);
        // Before the refusal closes the dialog its send button sends nothing to the empty addresses.
        Press(d, IDC_BIND_CAPTCHA_SEND);
        WhenMessage(message);
        PumpMessagesUntil([&] { return !::IsWindowVisible(d); }, 5000);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(check.m_nResult, 1);
    EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000002。");
    EXPECT_EQ(destination, L"");
    EXPECT_EQ(check.m_szEmail[0], '\0');
    EXPECT_EQ(check.m_szPhone[0], '\0');
    EXPECT_EQ(g_tLastBindCaptcha, 0u);
}

TEST(FirstGenMasks, DestinationsAreMaskedAndShortOnesStayInBounds) {
    struct Case {
        const char* email;
        const char* phone;
        const wchar_t* shown;
    } const cases[] = {
        {"zhang@example.com", "13811112222", L"zh******@example.com  ,  ******22"},
        {"zhang@example.com", "", L"zh******@example.com"},
        {"", "13811112222", L"******22"},
        {"a@b.c", "", L"a@******@b.c"},
        {"x", "", L"x******x"},
        {"", "7", L"******7"},
        {"", "", L"******"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(first_gen::MaskedDestination(c.email, c.phone).GetString()), c.shown)
            << c.email;
    // A buffer the cloud filled to its end without a terminator is read no further.
    char full[128];
    std::memset(full, '9', sizeof full);
    EXPECT_EQ(std::wstring(first_gen::MaskPhone(full).GetString()), L"******99");
}

// ---- Password reset ------------------------------------------------------------------------------

TEST_F(FirstGenAccount, PasswordResetFromTheLoginLinkLeadsBackToTheLogin) {
    const std::string account = "13800003105";
    RegisterAccount(account);
    const std::wstring newPassword = L"Newpass22";
    bool resetDone = false;
    CDialog_bind_login login;
    RunDialog(
        login,
        [&](HWND d) {
            duitest::RunLater(
                [&] {
                    HWND first = WaitForDialog(L"重置密码", IDC_RESET_PASSWORD_1_SEND);
                    if (!first) return CloseAllDialogs();
                    EXPECT_EQ(ItemText(first, IDC_RESET_PASSWORD_1_SEND), L"发送校验码");
                    struct Case {
                        const wchar_t* account;
                        const wchar_t* text;
                    } const refusals[] = {
                        {L"", L"请输入手机号或邮箱"},
                        {L"12", L"请输入正确的手机号或邮箱"},
                        {L"nobody@example.com", L"用户不存在"},
                        {L"13900009998", L"未能匹配到账户信息"},
                    };
                    for (const Case& c : refusals) {
                        Type(first, IDC_RESET_PASSWORD_1_ACCOUNT, c.account);
                        Press(first, IDC_RESET_PASSWORD_1_SEND);
                        EXPECT_EQ(ItemText(first, IDC_RESET_PASSWORD_1_ACCOUNT_ERROR), c.text) << c.account;
                    }
                    VirtualCloud::Control("offline");
                    Type(first, IDC_RESET_PASSWORD_1_ACCOUNT, W(account));
                    Press(first, IDC_RESET_PASSWORD_1_SEND);
                    EXPECT_TRUE(ItemVisible(first, IDC_RESET_PASSWORD_1_NO_CONNECTION));
                    VirtualCloud::Control("online");
                    Press(first, IDC_RESET_PASSWORD_1_SEND);
                    EXPECT_FALSE(ItemVisible(first, IDC_RESET_PASSWORD_1_NO_CONNECTION));
                    EXPECT_EQ(ItemText(first, IDC_RESET_PASSWORD_1_SEND), L"剩余2S");
                    EXPECT_FALSE(ItemEnabled(first, IDC_RESET_PASSWORD_1_SEND));
                    Type(first, IDC_RESET_PASSWORD_1_CODE, L"000000");
                    Press(first, IDOK);
                    EXPECT_EQ(ItemText(first, IDC_RESET_PASSWORD_1_CODE_ERROR), L"校验码错误或已过期");
                    Type(first, IDC_RESET_PASSWORD_1_CODE, W(VirtualCloud::LastCode(account, "reset")));
                    Shot(L"reset_password");
                    PressThen(first, IDOK, [&] {
                        HWND second = WaitForDialog(L"重置密码", IDC_RESET_PASSWORD_2_NEW);
                        if (!second) return CloseAllDialogs();
                        struct Pair {
                            const wchar_t* password;
                            const wchar_t* again;
                            int label;
                            const wchar_t* text;
                        } const pairs[] = {
                            {L"", L"", IDC_RESET_PASSWORD_2_NEW_ERROR, L"密码不能为空"},
                            {L"abc", L"abc", IDC_RESET_PASSWORD_2_NEW_ERROR,
                             L"请输入6～20个字符，区分大小写"},
                            {L"Newpass22", L"", IDC_RESET_PASSWORD_2_AGAIN_ERROR, L"请输入确认密码"},
                            {L"Newpass22", L"newpass22", IDC_RESET_PASSWORD_2_AGAIN_ERROR, L"两次密码不一致"},
                        };
                        for (const Pair& p : pairs) {
                            Type(second, IDC_RESET_PASSWORD_2_NEW, p.password);
                            Type(second, IDC_RESET_PASSWORD_2_AGAIN, p.again);
                            Press(second, IDOK);
                            EXPECT_EQ(ItemText(second, p.label), p.text) << p.password;
                        }
                        Type(second, IDC_RESET_PASSWORD_2_NEW, newPassword);
                        Type(second, IDC_RESET_PASSWORD_2_AGAIN, newPassword);
                        Shot(L"reset_password_new");
                        PressThen(second, IDOK, [&] {
                            HWND third = WaitForDialog(L"重置密码", IDC_RESET_PASSWORD_3_TEXT);
                            if (!third) return CloseAllDialogs();
                            EXPECT_EQ(ItemText(third, IDC_RESET_PASSWORD_3_TEXT), L"恭喜您，重置成功！");
                            resetDone = true;
                            Shot(L"reset_password_done");
                            ::SendMessageW(third, WM_COMMAND, IDOK, 0);
                        });
                    });
                },
                100);
            ClickLink(d, IDC_BIND_LOGIN_FORGOT);
        },
        false);
    EXPECT_TRUE(resetDone);
    EXPECT_EQ(login.m_bShowAgain, 1);
    EXPECT_EQ(g_tLastResetCaptcha, 0u);
    uint32_t count = 0;
    EXPECT_EQ(eCloud_Login(account.c_str(), first_gen::MachineCode().c_str(), "Newpass22", "", &count),
              NQLCOMM_CLOUD_OK);
}

TEST_F(FirstGenAccount, ResetStepsTellUnexpectedAnswersAndARejectedCodeClosesTheSecond) {
    CDialog_ResetPassword_1 first;
    RunDialog(first, [&](HWND d) {
        // Only an accepted code leads on: an answer other than 0, 3 and 4 is an error.
        std::wstring message;
        duitest::RunLater([&] { message = TakeClientMessage(); }, 100);
        first.m_strAccount = L"13800003106";
        first.ShowCheckAnswer(8);
        EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000008。");
        EXPECT_TRUE(::IsWindow(d));
    });
    CDialog_ResetPassword_2 second;
    const INT_PTR ended = RunDialog(second, [&](HWND d) {
        second.ShowResetAnswer(3);
        EXPECT_EQ(ItemText(d, IDC_RESET_PASSWORD_2_CLOUD_ERROR),
                  L"校验码错误或已过期。请重新获取校验码并输入。");
        PumpMessagesUntil([&] { return !::IsWindowVisible(d); }, 6000);
    });
    EXPECT_EQ(ended, IDCANCEL);
    EXPECT_EQ(second.m_nBackToLogin, 2);
}

// ---- Sign-up -------------------------------------------------------------------------------------

TEST_F(FirstGenAccount, SignUpRefusesKnownAccountsAndResumesARunningCountdown) {
    const std::string account = "13800003107";
    RegisterAccount(account);
    g_tLastRegisterCaptcha = first_gen::Now() - 60;
    CDlg_Register first;
    RunDialog(first, [&](HWND d) {
        // Sixty seconds ago, with the 180 of a new dialog: about 120 left.
        EXPECT_GE(SecondsLeft(d, IDC_REGISTER_SEND), 115);
        EXPECT_LE(SecondsLeft(d, IDC_REGISTER_SEND), 120);
        EXPECT_FALSE(ItemEnabled(d, IDC_REGISTER_SEND));
        Type(d, IDC_REGISTER_ACCOUNT, W(account));
        const std::string before = VirtualCloud::LastCode(account, "register");
        Press(d, IDC_REGISTER_SEND);
        EXPECT_EQ(ItemText(d, IDC_REGISTER_ACCOUNT_ERROR), L"该手机号或邮箱已被注册");
        EXPECT_EQ(VirtualCloud::LastCode(account, "register"), before);
        VirtualCloud::Control("offline");
        Type(d, IDC_REGISTER_ACCOUNT, L"13800003187");
        Press(d, IDC_REGISTER_SEND);
        EXPECT_TRUE(ItemVisible(d, IDC_REGISTER_NO_CONNECTION));
        VirtualCloud::Control("online");
        Type(d, IDC_REGISTER_CODE, L"");
        Press(d, IDOK);
        EXPECT_EQ(ItemText(d, IDC_REGISTER_CODE_ERROR), L"请输入校验码");
        std::wstring message;
        duitest::RunLater([&] { message = TakeClientMessage(); }, 100);
        first.ShowCheckAnswer(8);
        EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000008。");
        EXPECT_TRUE(::IsWindow(d));
        // The link back to the login.
        ClickLink(d, IDC_REGISTER_LOGIN_LINK);
    });
    EXPECT_EQ(first.m_nBackToLogin, 2);

    CDlg_Register_10 second;
    second.m_strAccount = L"13800003108";
    RunDialog(second, [&](HWND d) {
        // A refusal without a text of its own is told with its code.
        std::wstring message;
        duitest::RunLater([&] { message = TakeClientMessage(); }, 100);
        second.ShowRegisterAnswer(9);
        EXPECT_EQ(message, L"出错啦，请再尝试一次。\r\n错误代码：0x00000009。");
        second.ShowRegisterAnswer(4);
        EXPECT_EQ(ItemText(d, IDC_REGISTER_10_NO_CONNECTION), L"请将计算机连接互联网");
    });
    // An account registered meanwhile ends the sign-up after the system's box.
    CDlg_Register_10 third;
    duitest::BoxWatcher boxes(L"Norqix");
    const INT_PTR ended = RunDialog(third, [&](HWND d) {
        third.ShowRegisterAnswer(17);
        PumpMessagesUntil([&] { return !::IsWindowVisible(d); }, 3000);
    });
    EXPECT_EQ(ended, IDCANCEL);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              L"该手机号或邮箱已被注册。\r\n\r\n请重新输入手机号或邮箱，并获取相应校验码。");
}

// ---- Pictures beside the boxes and behind the captcha ----------------------------------------------

TEST_F(FirstGenAccount, IconsBesideTheBoxesAreDrawnAndTheCaptchaHasItsBackground) {
    CDialog_bind_login login;
    RunDialog(login, [&](HWND d) {
        // The file named by the text, the static sized to the picture (16 x 16).
        EXPECT_EQ(ItemText(d, IDC_BIND_LOGIN_USER_ICON), PrefstoreAPI::res_path(L"RES\\user.png"));
        RECT r{};
        ::GetClientRect(::GetDlgItem(d, IDC_BIND_LOGIN_KEY_ICON), &r);
        EXPECT_EQ(r.right, 16);
        EXPECT_EQ(r.bottom, 16);
        ExpectIconsDrawn(d, 2, L"bind_login_icons");
    });
    EXPECT_FALSE(login.m_imgBackground.IsNull());
    const std::wstring picture = first_gen::FetchPicturePath("login");
    EXPECT_FALSE(picture.empty());
    first_gen::ShowPicture(login.m_btnPicture, picture, &login.m_imgBackground);
    EXPECT_EQ(login.m_btnPicture.*ButtonBackground::kMember, &login.m_imgBackground);
    CDialog_bind_captcha check(DeviceContext::Instance());
    EXPECT_FALSE(check.m_imgBackground.IsNull());
    // Each dialog has its own picture ("RES\\progress_2.png" for the check-code step).
    ASSERT_FALSE(check.m_imgBackground.IsNull());
    EXPECT_NE(std::memcmp(check.m_imgBackground.GetPixelAddress(40, 15),
                          login.m_imgBackground.GetPixelAddress(40, 15), 3),
              0);

    CDialog_ResetPassword_1 reset1;
    RunDialog(reset1, [&](HWND d) { ExpectIconsDrawn(d, 2, L"reset_password_icons"); });
    CDialog_ResetPassword_2 reset2;
    RunDialog(reset2, [&](HWND d) { ExpectIconsDrawn(d, 2, L"reset_password_new_icons"); });
    CDlg_Register register1;
    RunDialog(register1, [&](HWND d) { ExpectIconsDrawn(d, 2, L"register_icons"); });
    CDlg_Register_10 register10;
    RunDialog(register10, [&](HWND d) { ExpectIconsDrawn(d, 2, L"register_password_icons"); });
}

// ---- The unlock of a token bound to no account ------------------------------------------------------

TEST_F(FirstGenAccount, UnlockOfATokenBoundToNoAccountShowsTheNotBoundNotice) {
    const std::string serial = "NQ16000000003111";
    UnboundToken(serial);
    std::wstring text, contact;
    WhenDialog(L"提示", IDC_NO_BIND_CONTACT, [&](HWND notice) {
        text = ItemText(notice, IDC_NO_BIND_TEXT);
        contact = ItemText(notice, IDC_NO_BIND_CONTACT);
        Shot(L"unlock_not_bound");
        ::SendMessageW(notice, WM_COMMAND, IDOK, 0);
    });
    // The unlock command asks about the token the client has open.
    DeviceContext& device = DeviceContext::Instance();
    ASSERT_EQ(device.Open({}).outcome, TokenOpenOutcome::Opened);
    device.ReadSerial();
    ASSERT_EQ(device.SerialAnsi(), serial);
    UnlockFlow flow;
    bool done = false;
    ASSERT_TRUE(flow.Start(nullptr, device, [&] { done = true; }));
    EXPECT_TRUE(PumpMessagesUntil([&] { return done; }, 15000));
    EXPECT_FALSE(flow.Running());
    device.Close();
    EXPECT_EQ(text, L"您的Norqal已锁定，且您未绑定任何账户，无法进行解锁");
    EXPECT_EQ(contact, L"请与Norqal官网联系。联系方式：" + first_gen::ServiceTelephone());

    // The maker's number ends the contact line.
    CDialog_nobind withNumber;
    withNumber.m_strTelephone = L"400-800-1234";
    RunDialog(withNumber, [&](HWND d) {
        EXPECT_EQ(ItemText(d, IDC_NO_BIND_CONTACT), L"请与Norqal官网联系。联系方式：400-800-1234");
    });
}

// Counts the dialogs (the not-bound notice unless told otherwise) that show while it lives, closing
// each with closeWith; checks from whatever loop runs.
class NoticeCounter {
public:
    explicit NoticeCounter(std::wstring title = L"提示", int mustHave = IDC_NO_BIND_CONTACT,
                           int closeWith = IDOK)
        : title_(std::move(title)), mustHave_(mustHave), closeWith_(closeWith) {
        Watch();
    }
    ~NoticeCounter() { *alive_ = false; }
    int shown() const { return *shown_; }

private:
    void Watch() {
        duitest::RunLater(
            [alive = alive_, shown = shown_, this] {
                if (!*alive) return;
                if (HWND notice = FindDialog(title_, mustHave_)) {
                    ++*shown;
                    ::SendMessageW(notice, WM_COMMAND, closeWith_, 0);
                }
                Watch();
            },
            50);
    }
    std::wstring title_;
    int mustHave_, closeWith_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<int> shown_ = std::make_shared<int>(0);
};

// The unlock command asks the cloud whether the token is bound off the window's thread: with a slow
// cloud the click returns at once and the window goes on answering; a second click meanwhile starts
// no second flow; once the answer is shown a click starts one again; a window closed before the
// answer comes is shown nothing.
TEST_F(FirstGenAccount, UnlockCommandAsksTheCloudWithoutHoldingTheWindow) {
    UnboundToken("NQ16000000003112");
    CNQLClientDlg& dlg = Open();
    ASSERT_EQ(DeviceContext::Instance().SerialAnsi(), "NQ16000000003112");
    constexpr DWORD kSlowMs = 1500;
    VirtualCloud::Control("slow " + std::to_string(kSlowMs));
    {
        NoticeCounter notices;
        const DWORD start = ::GetTickCount();
        dlg.SendMessage(WM_COMMAND, IDC_BTN_UNLOCK);
        dlg.SendMessage(WM_COMMAND, IDC_BTN_UNLOCK);
        EXPECT_LT(::GetTickCount() - start, kSlowMs / 2) << "the click waited for the cloud";
        EXPECT_EQ(notices.shown(), 0);
        // The window's thread is free: another thread's message to the window is answered at once.
        DWORD_PTR answer = 0;
        std::thread other([&] {
            EXPECT_NE(::SendMessageTimeoutW(dlg.m_hWnd, WM_NULL, 0, 0, SMTO_BLOCK, kSlowMs / 3, &answer), 0);
        });
        EXPECT_TRUE(PumpMessagesUntil([&] { return notices.shown() > 0; }, 15000));
        other.join();
        // Long enough for a second flow's answer to come.
        PumpMessagesUntil([] { return false; }, kSlowMs * 2);
        EXPECT_EQ(notices.shown(), 1) << "a second click started a second flow";

        dlg.SendMessage(WM_COMMAND, IDC_BTN_UNLOCK);
        EXPECT_TRUE(PumpMessagesUntil([&] { return notices.shown() == 2; }, 15000));
    }

    NoticeCounter notices;
    CommandThenClose(IDC_BTN_UNLOCK, kSlowMs * 2);
    EXPECT_EQ(notices.shown(), 0) << "a closed window was shown the answer";
}

// A cloud that cannot be reached is no answer that the token is unbound: the unlock dialog opens
// (its steps then say there is no connection).
TEST_F(FirstGenAccount, UnlockCommandWithTheCloudOfflineOpensTheUnlockDialog) {
    UnboundToken("NQ16000000003113");
    CNQLClientDlg& dlg = Open();
    VirtualCloud::Control("offline");
    NoticeCounter notices;
    bool unlockShown = false;
    WhenDialog(L"设备解锁", IDC_UNLOCK1_ACCOUNT, [&](HWND first) {
        unlockShown = true;
        ::SendMessageW(first, WM_COMMAND, IDCANCEL, 0);
    });
    dlg.SendMessage(WM_COMMAND, IDC_BTN_UNLOCK);
    EXPECT_TRUE(PumpMessagesUntil([&] { return unlockShown; }, 15000));
    EXPECT_EQ(notices.shown(), 0);
}

// The unlock dialog's send button stays off through its countdown, whatever step answers meanwhile,
// and 下一步 stays off until the opening's question about the picture is answered.
TEST_F(FirstGenAccount, UnlockSendButtonStaysOffThroughItsCountdownAndNextWaitsForThePicture) {
    const std::string serial = "NQ16000000003115", account = "13800003115";
    RegisterAccount(account);
    UnboundToken(serial);
    DeviceContext& device = DeviceContext::Instance();
    ASSERT_EQ(device.Open({}).outcome, TokenOpenOutcome::Opened);
    device.ReadSerial();
    g_tLastUnlockCaptcha = 0;
    const CloudResendWait wait(60);
    {
        CDialog_Unlock1 dialog(device);
        VirtualCloud::Control("slow 1500");
        RunDialog(
            dialog,
            [&](HWND d) {
                EXPECT_FALSE(ItemEnabled(d, IDOK)) << "下一步 before the picture question was answered";
                VirtualCloud::Control("slow 0");
                EXPECT_TRUE(PumpMessagesUntil([&] { return ItemEnabled(d, IDOK); }, 15000));
                Type(d, IDC_UNLOCK1_ACCOUNT, W(account));
                ::SendMessageW(d, WM_COMMAND, IDC_UNLOCK1_SEND, 0);
                ASSERT_TRUE(PumpMessagesUntil([&] { return SecondsLeft(d, IDC_UNLOCK1_SEND) > 0; }, 15000))
                    << "the send button reads " << ItemText(d, IDC_UNLOCK1_SEND) << ", no connection "
                    << ItemVisible(d, IDC_UNLOCK1_NO_CONNECTION) << ", account label "
                    << ItemVisible(d, IDC_UNLOCK1_ACCOUNT_ERROR);
                EXPECT_GT(SecondsLeft(d, IDC_UNLOCK1_SEND), 50) << "the cloud's wait";
                EXPECT_FALSE(ItemEnabled(d, IDC_UNLOCK1_SEND));
                Type(d, IDC_UNLOCK1_CODE, L"000000");
                ::SendMessageW(d, WM_COMMAND, IDOK, 0);
                EXPECT_FALSE(ItemEnabled(d, IDOK));
                ASSERT_TRUE(PumpMessagesUntil([&] { return ItemEnabled(d, IDOK); }, 15000));
                EXPECT_TRUE(ItemVisible(d, IDC_UNLOCK1_CODE_ERROR) ||
                            ItemVisible(d, IDC_UNLOCK1_ACCOUNT_ERROR));
                EXPECT_GT(SecondsLeft(d, IDC_UNLOCK1_SEND), 0);
                EXPECT_FALSE(ItemEnabled(d, IDC_UNLOCK1_SEND))
                    << "the send button came on during its countdown";
                Shot(L"unlock_countdown_after_next");
            },
            true, false);
    }
    device.Close();
}

// Enter pressed in the unlock dialogs never closes them: in the first it is 下一步, whose checks keep
// it open without an account; in the second it does nothing. Escape is their close button.
TEST_F(FirstGenAccount, EnterNeverClosesTheUnlockDialogs) {
    UnboundToken("NQ16000000003131");
    DeviceContext& device = DeviceContext::Instance();
    ASSERT_EQ(device.Open({}).outcome, TokenOpenOutcome::Opened);
    device.ReadSerial();
    struct Row {
        const char* name;
        int field;
        int label;  // shown by the Enter, or 0
    };
    auto pressEnterThenEscape = [](HWND d, const Row& row, bool& openAfterEnter, bool& labelShown) {
        ::SetFocus(::GetDlgItem(d, row.field));
        nqx::test::PostKey(VK_RETURN);
        // A timer comes once the key and what it queued have been handled.
        duitest::RunLater(
            [d, row, open = &openAfterEnter, shown = &labelShown] {
                *open = ::IsWindowVisible(d) != FALSE;
                *shown = row.label == 0 || ItemVisible(d, row.label);
                nqx::test::PostKey(VK_ESCAPE);
            },
            50);
    };
    {
        const Row row{"unlock1", IDC_UNLOCK1_ACCOUNT, IDC_UNLOCK1_ACCOUNT_ERROR};
        bool open = false, label = false;
        CDialog_Unlock1 first(device);
        EXPECT_EQ(RunDialog(
                      first, [&](HWND d) { pressEnterThenEscape(d, row, open, label); }, false),
                  IDCANCEL);
        EXPECT_TRUE(open) << row.name;
        EXPECT_TRUE(label) << row.name << ": Enter is 下一步";
    }
    {
        const Row row{"unlock2", IDC_UNLOCK2_BOX_FIRST, 0};
        bool open = false, label = false;
        CDialog_Unlock2 second(device);
        second.m_strAccount = L"13800003131";
        second.m_strCode = L"123456";
        EXPECT_EQ(RunDialog(
                      second, [&](HWND d) { pressEnterThenEscape(d, row, open, label); }, false, false),
                  IDCANCEL);
        EXPECT_TRUE(open) << row.name;
    }
    device.Close();
}

// ---- Waiting for the cloud and the token off the dialog's thread -----------------------------------

constexpr DWORD kSlowMs = 1500;

// Slows every answer of the cloud for as long as it lives.
struct SlowCloud {
    SlowCloud() { VirtualCloud::Control("slow " + std::to_string(kSlowMs)); }
    ~SlowCloud() { VirtualCloud::Control("slow 0"); }
};

// A step of an account dialog, from the boxes it fills to the label its answer shows.
struct StepCase {
    const char* name;
    std::function<std::unique_ptr<CAccountFormDialog>()> make;
    std::function<void(HWND)> fill;
    int button;
    int label;
    const wchar_t* text;
};

// Each step asks the cloud off the dialog's thread: with the cloud slowed the click returns at once,
// the dialog answers another thread's messages meanwhile, its button is off (a second click changes
// nothing) until the answer, which then shows.
TEST_F(FirstGenAccount, StepsAskTheSlowCloudWhileTheDialogGoesOnAnswering) {
    const std::string account = "13800003121";
    RegisterAccount(account);
    const std::wstring accountW = W(account);
    const auto newPassword = [](int password, int again) {
        return [password, again](HWND d) {
            Type(d, password, kPasswordW);
            Type(d, again, kPasswordW);
        };
    };
    const StepCase cases[] = {
        {"login", [] { return std::make_unique<CDialog_bind_login>(); },
         [](HWND d) {
             Type(d, IDC_BIND_LOGIN_ACCOUNT, L"13900009997");
             Type(d, IDC_BIND_LOGIN_PASSWORD, kPasswordW);
         },
         IDOK, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"账户不存在，请核对后重新登录"},
        {"sign-up code", [] { return std::make_unique<CDlg_Register>(); },
         [&](HWND d) { Type(d, IDC_REGISTER_ACCOUNT, accountW); }, IDC_REGISTER_SEND,
         IDC_REGISTER_ACCOUNT_ERROR, L"该手机号或邮箱已被注册"},
        {"reset code check", [] { return std::make_unique<CDialog_ResetPassword_1>(); },
         [&](HWND d) {
             Type(d, IDC_RESET_PASSWORD_1_ACCOUNT, accountW);
             Type(d, IDC_RESET_PASSWORD_1_CODE, L"000000");
         },
         IDOK, IDC_RESET_PASSWORD_1_CODE_ERROR, L"校验码错误或已过期"},
        {"sign-up password",
         [] {
             auto dialog = std::make_unique<CDlg_Register_10>();
             dialog->m_strAccount = L"13800003122";
             dialog->m_strCode = L"000000";
             return dialog;
         },
         newPassword(IDC_REGISTER_10_PASSWORD, IDC_REGISTER_10_AGAIN), IDOK, IDC_REGISTER_10_NO_CONNECTION,
         L"校验码错误或已过期。请重新获取校验码并输入。"},
        {"reset password",
         [&] {
             auto dialog = std::make_unique<CDialog_ResetPassword_2>();
             dialog->m_strAccount = accountW.c_str();
             dialog->m_strCode = L"000000";
             return dialog;
         },
         newPassword(IDC_RESET_PASSWORD_2_NEW, IDC_RESET_PASSWORD_2_AGAIN), IDOK,
         IDC_RESET_PASSWORD_2_CLOUD_ERROR, L"校验码错误或已过期。请重新获取校验码并输入。"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CAccountFormDialog> dialog = c.make();
        RunDialog(*dialog, [&](HWND d) {
            c.fill(d);
            SlowCloud slow;
            const DWORD start = ::GetTickCount();
            ::SendMessageW(d, WM_COMMAND, c.button, 0);
            ::SendMessageW(d, WM_COMMAND, c.button, 0);
            EXPECT_LT(::GetTickCount() - start, kSlowMs / 2) << "the click waited for the cloud";
            EXPECT_TRUE(dialog->Waiting());
            EXPECT_FALSE(ItemEnabled(d, c.button));
            EXPECT_FALSE(ItemVisible(d, c.label));
            // The dialog's thread is free: another thread's message is answered while the cloud works.
            bool answeredMeanwhile = false;
            std::thread other([&] {
                DWORD_PTR result = 0;
                answeredMeanwhile =
                    ::SendMessageTimeoutW(d, WM_NULL, 0, 0, SMTO_BLOCK, kSlowMs / 3, &result) != 0;
            });
            PumpMessagesUntil([] { return false; }, kSlowMs / 2);
            other.join();
            EXPECT_TRUE(answeredMeanwhile);
            EXPECT_TRUE(dialog->Waiting());
            WaitAnswered(d);
            EXPECT_TRUE(ItemEnabled(d, c.button));
            EXPECT_TRUE(ItemVisible(d, c.label));
            EXPECT_EQ(ItemText(d, c.label), c.text);
        });
    }
}

// A dialog closed while its step waits is told nothing, though the object lives on (as a modal
// dialog's does after DoModal): the answer starts no countdown and the step after it (sending a
// code) never runs.
TEST_F(FirstGenAccount, DialogClosedBeforeItsAnswerIsToldNothing) {
    const std::string account = "13800003123";
    RegisterAccount(account);
    UnboundToken("NQ16000000003123");
    Open();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CAccountFormDialog>()> make;
        std::function<void(HWND)> press;
    } const cases[] = {
        {"sign-up code", [] { return std::make_unique<CDlg_Register>(); },
         [](HWND d) {
             Type(d, IDC_REGISTER_ACCOUNT, L"13800003124");
             ::SendMessageW(d, WM_COMMAND, IDC_REGISTER_SEND, 0);
         }},
        {"check code opening",
         [&] {
             auto dialog = std::make_unique<CDialog_bind_captcha>(DeviceContext::Instance());
             dialog->m_strAccount = W(account).c_str();
             dialog->m_strPassword = kPasswordW;
             return dialog;
         },
         [](HWND) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CAccountFormDialog> dialog = c.make();
        {
            SlowCloud slow;
            RunDialog(
                *dialog,
                [&](HWND d) {
                    c.press(d);
                    EXPECT_TRUE(dialog->Waiting());
                },
                true, false);
            PumpMessagesUntil([] { return false; }, kSlowMs * 3);
            dialog.reset();
        }
    }
    EXPECT_EQ(g_tLastRegisterCaptcha, 0u);
    EXPECT_EQ(g_tLastBindCaptcha, 0u);
    EXPECT_EQ(VirtualCloud::LastCode("13800003124", "register"), "");
    EXPECT_EQ(VirtualCloud::LastCode(account, "bind"), "");
}

// The check-code step of a dialog made with the token binds on the token's sequence: behind the
// token work posted before it, with the dialog answering and its button off meanwhile.
TEST_F(FirstGenAccount, BindingWaitsBehindTheTokensOtherWork) {
    const std::string serial = "NQ16000000003125";
    const std::string account = "13800003125";
    RegisterAccount(account);
    UnboundToken(serial);
    Open();
    struct ReadyCheck : CDialog_bind_captcha {
        using CDialog_bind_captcha::CDialog_bind_captcha;
        bool TokenReady() override { return true; }
    } check(DeviceContext::Instance());
    check.m_strAccount = W(account).c_str();
    check.m_strPassword = kPasswordW;
    // Set when the test ends, so that a failed check does not leave the sequence held.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
        ~Release() { *flag = true; }
    } release;
    const INT_PTR ended = RunDialog(
        check,
        [&](HWND d) {
            Type(d, IDC_BIND_CAPTCHA_CODE, W(VirtualCloud::LastCode(account, "bind")));
            ASSERT_TRUE(DeviceContext::Instance().Runner().Post([flag = release.flag] {
                while (!*flag) ::Sleep(10);
            }));
            const DWORD start = ::GetTickCount();
            ::SendMessageW(d, WM_COMMAND, IDOK, 0);
            EXPECT_LT(::GetTickCount() - start, 500u) << "the click waited for the token";
            PumpMessagesUntil([] { return false; }, kSlowMs);
            EXPECT_TRUE(check.Waiting());
            EXPECT_FALSE(ItemEnabled(d, IDOK));
            EXPECT_NE(eCloud_checkBindStatus(serial.c_str()), NQLCOMM_CLOUD_OK) << "bound before its turn";
            *release.flag = true;
            WaitAnswered(d);
        },
        false);
    EXPECT_EQ(ended, IDOK);
    EXPECT_EQ(check.m_nResult, 0);
    EXPECT_EQ(eCloud_checkBindStatus(serial.c_str()), NQLCOMM_CLOUD_OK);
}

// The main window's "去绑定" asks the cloud whether it holds the binding off the window's thread:
// the command returns at once, a second one meanwhile starts no second flow, and a window closed
// before the answer is shown no dialog.
TEST_F(FirstGenAccount, BindCommandAsksTheCloudWithoutHoldingTheWindow) {
    UnboundToken("NQ16000000003126");
    CNQLClientDlg& dlg = Open();
    {
        NoticeCounter logins(L"绑定Norqal", IDC_BIND_LOGIN_SIGN_UP, IDCANCEL);
        SlowCloud slow;
        const DWORD start = ::GetTickCount();
        dlg.SendMessage(WM_COMMAND, IDC_BTN_BIND);
        dlg.SendMessage(WM_COMMAND, IDC_BTN_BIND);
        EXPECT_LT(::GetTickCount() - start, kSlowMs / 2) << "the command waited for the cloud";
        EXPECT_TRUE(dlg.m_reminders.Binding());
        EXPECT_TRUE(PumpMessagesUntil([&] { return !dlg.m_reminders.Binding(); }, 20000));
        EXPECT_EQ(logins.shown(), 1);
        PumpMessagesUntil([] { return false; }, kSlowMs * 2);
        EXPECT_EQ(logins.shown(), 1) << "a second command started a second flow";
    }
    NoticeCounter logins(L"绑定Norqal", IDC_BIND_LOGIN_SIGN_UP, IDCANCEL);
    SlowCloud slow;
    CommandThenClose(IDC_BTN_BIND, kSlowMs * 2);
    EXPECT_EQ(logins.shown(), 0) << "a closed window was shown the login";
}

TEST(FirstGenServiceTelephone, TakenFromTheSettingsOnlyWhenItIsOneShortLine) {
    const nqx::test::TempFolder folder;
    struct Case {
        const char* json;
        const wchar_t* number;
    } cases[] = {
        {R"({"serviceTelephone": "400-800-1234"})", L"400-800-1234"},
        {R"({"serviceTelephone": "+86 (10) 1234"})", L"+86 (10) 1234"},
        {R"({"serviceTelephone": ""})", L""},
        {R"({"cloudServer": "x"})", L""},
        {R"({"serviceTelephone": 4008001234})", L""},
        {R"({"serviceTelephone": "400\r\n800"})", L""},
        {R"({"serviceTelephone": "12345678901234567890123456789012345678901"})", L""},
        {R"({"serviceTelephone": )", L""},
    };
    for (const Case& c : cases) {
        const auto path = folder / "setting.json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.json;
        EXPECT_EQ(first_gen::ServiceTelephoneFromSettingFile(nqx::test::Wide(path)), c.number) << c.json;
    }
    EXPECT_EQ(first_gen::ServiceTelephoneFromSettingFile(nqx::test::Wide(folder / "missing.json")), L"");
}

}  // namespace
