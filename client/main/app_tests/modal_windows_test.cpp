// Every kind of modal window the client shows, opened as its callers open it (over the dialog the
// person works in, or over the main window) and ended each way a person or the token's removal
// ends it: then the window below is in front (active, foreground, above the main window) and takes
// a click and a typed key, all through the system's input as a person's.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "backup_first_gen_dialogs.h"
#include "backup_windows_fixture.h"
#include "dialog_msg_box.h"
#include "popups/token_response.h"
#include "popups/ui_get_response_msgbox.h"
#include "popups/ui_msgbox.h"
#include "popups/ui_up_down_tips_wnd.h"
#include "popups/wait_msgbox.h"
#include "product_popups.h"
#include "resource.h"
#include "system_input.h"

namespace {

using backup_test::DialogWith;
using backup_test::Token;
using nqx::test::ClickAtScreen;
using nqx::test::SendKeyPress;

// The client's application object: its main window is the default owner of a modal window.
CWinApp g_app(L"client_modal_windows_test");

constexpr char16_t kFirstGeneration[] = u"N6E-7702";
constexpr char16_t kPinFirmware[] = u"0.99.030";  // asks for the power-on password before a backup

// ---- The person's input -------------------------------------------------------------------------

POINT Middle(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A click on a control of a dialog.
void ClickDialogItem(HWND dialog, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ClickAtScreen(Middle(r));
}

// A click on a named control of a DuiLib window.
void ClickDuiControl(HWND window, const wchar_t* name) {
    auto* basic = dynamic_cast<BasicWindow*>(
        static_cast<DuiLib::CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd")));
    ASSERT_NE(basic, nullptr);
    DuiLib::CPaintManagerUI& pm = *basic->GetPaintManagerUI();
    duitest::Layout(pm);
    DuiLib::CControlUI* control = duitest::Find(pm, name);
    ASSERT_NE(control, nullptr) << name;
    POINT at = Middle(control->GetPos());
    ::ClientToScreen(window, &at);
    ClickAtScreen(at);
}

// Whether `upper` stands above `lower` among the top-level windows.
bool Above(HWND upper, HWND lower) {
    for (HWND w = ::GetWindow(upper, GW_HWNDNEXT); w; w = ::GetWindow(w, GW_HWNDNEXT))
        if (w == lower) return true;
    return false;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

HWND ShownOfClass(const wchar_t* cls) {
    HWND window = ::FindWindowW(cls, nullptr);
    return window && ::IsWindowVisible(window) ? window : nullptr;
}

// ---- The table ----------------------------------------------------------------------------------

enum class Ending { kEnter, kEscape, kButton, kSweep };

const char* NameOf(Ending ending) {
    switch (ending) {
        case Ending::kEnter:
            return "Enter";
        case Ending::kEscape:
            return "Escape";
        case Ending::kButton:
            return "its button";
        default:
            return "the sweep";
    }
}

// Where a row's window opens: over the first generation's 新建备份 dialog (modal over the main
// window, as the person has it on the backup page), or over the main window alone.
enum class Over { kDialog, kMainWindow };

class ModalWindows;

// The token's side of the key-press box: waiting until its key is pressed.
struct KeyOnTheToken final : TokenResponseSource {
    TOKEN_STATUS GetResponse() override { return pressed ? TOKEN_STATUS_OK : TOKEN_STATUS_WAIT_KEY; }
    void ExitWait() override {}
    bool pressed = false;
};

struct Kind {
    const char* name;
    // Opens the window as its callers do (returns once it ended, or at once when it opens later).
    std::function<void(ModalWindows&)> open;
    // The window once it is shown.
    std::function<HWND()> find;
    // Its own way out: a click on its button, or for a wait box what ends its wait.
    std::function<void(ModalWindows&, HWND)> button;
    // A box that waits for the token takes no Enter or Escape as a way out.
    bool waits = false;
    // Enter presses the focused button: a DuiLib window opens without one (its keys go to no
    // control), so there Enter is no way out.
    bool enter = true;
    // Opened by the dialog's own button, so only over the dialog.
    bool dialogOnly = false;
};

class ModalWindows : public backup_test::WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        WNDCLASSW cls{};
        cls.lpfnWndProc = ::DefWindowProcW;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.lpszClassName = L"NqxModalTestMain";
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        ::RegisterClassW(&cls);
        // Large, so that a dialog that dropped behind it is covered where it would take a click.
        HWND main = ::CreateWindowExW(0, L"NqxModalTestMain", L"Norqix", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                      40, 900, 640, nullptr, nullptr, cls.hInstance, nullptr);
        ASSERT_NE(main, nullptr);
        mainEdit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24,
                                      main, nullptr, cls.hInstance, nullptr);
        main_.Attach(main);
        g_app.m_pMainWnd = &main_;
        // A first-generation token whose power-on password is not entered yet.
        token_ =
            &AddToken(kFirstGeneration, std::chrono::milliseconds(60000), kPinFirmware, {true, true, true});
        token_->book->SetPowerOnPassword("2468");
        OpenToken(0);
    }

    void TearDown() override {
        g_app.m_pMainWnd = nullptr;
        if (HWND main = main_.Detach()) ::DestroyWindow(main);
        WindowsTest::TearDown();
    }

public:
    HWND Main() const { return main_.m_hWnd; }
    CWnd& MainWnd() { return main_; }
    HWND Below() const { return below_; }
    // The wait box of a row, for its creator's close, and the token a key-press box waits on.
    WaitMsgbox* waitBox = nullptr;
    KeyOnTheToken* keyWait = nullptr;

protected:
    // Opens the kind's window over the place, ends it the way given, and checks the window below.
    void Row(const Kind& kind, Over over, Ending ending) {
        done_ = false;
        below_ = nullptr;
        ::SetWindowTextW(mainEdit_, L"");
        ::SetForegroundWindow(Main());
        duitest::Pump(100);
        WhenUp(kind, ending, over);
        if (over == Over::kMainWindow) {
            duitest::RunLater([this, &kind] { kind.open(*this); }, 100);
        } else {
            CDlgBackup dialog(DeviceContext::Instance(), &main_);
            duitest::RunLater(
                [this, &kind, &dialog] {
                    below_ = dialog.m_hWnd;
                    kind.open(*this);
                },
                300);
            dialog.DoModal();
        }
        const ULONGLONG end = ::GetTickCount64() + 15000;
        while (!done_ && ::GetTickCount64() < end) duitest::Pump(20);
        EXPECT_TRUE(done_) << "the row did not finish";
        CloseProductPopups();
        duitest::Pump(100);
    }

private:
    // Once the window shows and has settled, ends it as the row says, then checks what is in front.
    void WhenUp(const Kind& kind, Ending ending, Over over, int tries = 200) {
        duitest::RunLater(
            [=, this, &kind] {
                HWND window = kind.find();
                if (!window) {
                    if (tries > 0) return WhenUp(kind, ending, over, tries - 1);
                    ADD_FAILURE() << "the window never showed";
                    done_ = true;
                    CloseProductPopups();
                    return;
                }
                duitest::RunLater([=, this, &kind] { End(kind, ending, window, over); }, 200);
            },
            50);
    }

    void End(const Kind& kind, Ending ending, HWND window, Over over) {
        EXPECT_EQ(::GetForegroundWindow(), window) << "the window opened behind another";
        const HWND under = over == Over::kDialog ? below_ : Main();
        EXPECT_FALSE(::IsWindowEnabled(under)) << "the window below takes input beside the modal window";
        switch (ending) {
            case Ending::kEnter:
                SendKeyPress(VK_RETURN);
                break;
            case Ending::kEscape:
                SendKeyPress(VK_ESCAPE);
                break;
            case Ending::kButton:
                kind.button(*this, window);
                break;
            case Ending::kSweep:
                CloseProductPopups();
                break;
        }
        // The sweep closes the client's dialogs too: then the main window is the one below.
        const bool toMain = over == Over::kMainWindow || ending == Ending::kSweep;
        duitest::RunLater([=, this] { Check(window, toMain); }, 400);
    }

    void Check(HWND window, bool toMain) {
        if (::IsWindow(window) && ::IsWindowVisible(window)) {
            ADD_FAILURE() << "the window stayed";
            // Closed, so that the loops under it end and the next row runs.
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            if (below_) ::PostMessageW(below_, WM_COMMAND, IDCANCEL, 0);
            done_ = true;
            return;
        }
        const HWND expected = toMain ? Main() : below_;
        if (toMain && below_) {
            EXPECT_FALSE(::IsWindow(below_) && ::IsWindowVisible(below_)) << "the dialog stayed";
        }
        if (!expected || !::IsWindow(expected)) {
            ADD_FAILURE() << "the window below is gone";
            done_ = true;
            return;
        }
        EXPECT_EQ(::GetForegroundWindow(), expected) << TextOf(::GetForegroundWindow());
        EXPECT_EQ(::GetActiveWindow(), expected);
        EXPECT_TRUE(::IsWindowEnabled(expected));
        if (!toMain) {
            EXPECT_TRUE(Above(expected, Main())) << "the dialog dropped behind the main window";
            EXPECT_FALSE(::IsWindowEnabled(Main())) << "the main window takes input beside its modal dialog";
        }
        // A click into its field and a key typed there.
        const HWND field = toMain ? mainEdit_ : ::GetDlgItem(expected, IDC_BACKUP_NAME);
        RECT r{};
        ::GetWindowRect(field, &r);
        ClickAtScreen(Middle(r));
        SendKeyPress('Z');
        duitest::RunLater(
            [=, this] {
                EXPECT_NE(TextOf(field).find(L'z'), std::wstring::npos) << "the key went elsewhere";
                if (below_ && ::IsWindow(below_)) ::PostMessageW(below_, WM_COMMAND, IDCANCEL, 0);
                done_ = true;
            },
            400);
    }

    CWnd main_;
    HWND mainEdit_ = nullptr;
    HWND below_ = nullptr;
    Token* token_ = nullptr;
    bool done_ = false;
};

HWND DialogShowing(int controlId) {
    return DialogWith(controlId);
}

std::vector<Kind> Kinds() {
    return {
        {"the client's message box (CDialog_MsgBox) given the main window",
         [](ModalWindows& t) {
             CDialog_MsgBox box;
             box.ShowMsg(t.Main(), L"确定要退出Norqix么？", L"Norqix", MB_OKCANCEL,
                         CDialog_MsgBox::kIconInformation);
         },
         [] { return DialogShowing(IDC_MSGBOX_TEXT); },
         [](ModalWindows&, HWND box) { ClickDialogItem(box, IDOK); }},
        {"a dialog (CDialog_AutoBack_Msg) without a parent",
         [](ModalWindows&) {
             CDialog_AutoBack_Msg question;
             question.DoModal();
         },
         [] { return DialogShowing(IDC_AUTO_BACK_MSG_TEXT); },
         [](ModalWindows&, HWND dialog) { ClickDialogItem(dialog, IDOK); }},
        {"the power-on password wait (CDlgWaitLogin) from 开始",
         [](ModalWindows& t) { ClickDialogItem(t.Below(), IDOK); },
         [] { return DialogShowing(IDC_WAIT_LOGIN_MESSAGE); },
         [](ModalWindows&, HWND wait) { ClickDialogItem(wait, IDCANCEL); }, true, true, true},
        {"the DuiLib message box (PopupUIMsgbox) given the main window",
         [](ModalWindows& t) { PopupUIMsgbox(t.Main(), UIMsgbox::kPictureInfo, L"提示", L"备份完成"); },
         [] { return ShownOfClass(L"PopupMsg_UIMsgbox"); },
         [](ModalWindows&, HWND box) { ClickDuiControl(box, L"btn_OK"); }, false, false, false},
        {"a DuiLib popup (UIUpDownTipsWnd) by RunPopup without an owner",
         [](ModalWindows&) {
             UIUpDownTipsWnd tips;
             RunPopup(tips, nullptr);
         },
         [] { return ShownOfClass(L"PopupMsg_UIUpDownTipsWnd"); },
         [](ModalWindows&, HWND tips) { ClickDuiControl(tips, L"btn_ok"); }, false, false, false},
        {"the key-press box (UIGetResponseMsgbox) made over the main window",
         [](ModalWindows& t) {
             KeyOnTheToken token;
             t.keyWait = &token;
             int status = -1;
             auto box = std::make_unique<UIGetResponseMsgbox>(&status, token);
             box->CreateWnd(t.Main(), WND_POS_NONE, APP_MODULE_POPUP);
             box->SetMsg(L"提示", L"请在Norqal上按【ok】键，进行备份");
             box->CenterWindow();
             box->ShowModal();
             box.reset();
             t.keyWait = nullptr;
         },
         [] { return ShownOfClass(backup_test::kResponseBox); },
         [](ModalWindows& t, HWND) {
             if (t.keyWait) t.keyWait->pressed = true;  // the key pressed on the token
         },
         true},
        {"the wait box (WaitMsgbox) made over the main window",
         [](ModalWindows& t) {
             auto box = std::make_unique<WaitMsgbox>();
             box->CreateWnd(t.Main(), WND_POS_NONE, APP_MODULE_POPUP);
             box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"正在备份中...");
             box->CenterWindow();
             t.waitBox = box.get();
             box->ShowModal();
             t.waitBox = nullptr;
         },
         [] { return ShownOfClass(L"PopupMsg_UIMsgbox"); },
         [](ModalWindows& t, HWND) {
             if (t.waitBox) t.waitBox->Close(1);  // the work answered
         },
         true},
    };
}

TEST_F(ModalWindows, EachEndLeavesTheWindowBelowInFrontAndTakingInput) {
    for (const Kind& kind : Kinds()) {
        for (Over over : {Over::kDialog, Over::kMainWindow}) {
            if (over == Over::kMainWindow && kind.dialogOnly) continue;
            for (Ending ending : {Ending::kEnter, Ending::kEscape, Ending::kButton, Ending::kSweep}) {
                if (kind.waits && (ending == Ending::kEnter || ending == Ending::kEscape)) continue;
                if (!kind.enter && ending == Ending::kEnter) continue;
                SCOPED_TRACE(std::string(kind.name) +
                             (over == Over::kDialog ? " over the dialog" : " over the main window") +
                             ", ended by " + NameOf(ending));
                Row(kind, over, ending);
            }
        }
    }
}

}  // namespace
