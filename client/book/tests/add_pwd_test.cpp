// The password entry: the typing limits, the generating face, sending to a second-generation token
// and its answers, the wait ended and the password wiped when the dialog closes.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "add_pwd_dialog.h"
#include "book_fixture.h"
#include "book_resource.h"
#include "key_input.h"
#include "message_pump.h"
#include "screenshot.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;

bool Enabled(CWnd& w) {
    return w.IsWindowEnabled() != FALSE;
}

bool Visible(HWND w) {
    return w && (::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
}

// A child's rectangle in its dialog's client coordinates.
RECT InDialog(HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Whether a lies apart from b with at least gap pixels between them, in either direction.
bool Apart(const RECT& a, const RECT& b, int gap) {
    return a.bottom + gap <= b.top || b.bottom + gap <= a.top || a.right + gap <= b.left ||
           b.right + gap <= a.left;
}

// Runs a script inside the modal loop once the dialog is up.
class ScriptedAddPwd : public CDialog_AddPwd {
public:
    ScriptedAddPwd() : CDialog_AddPwd(DeviceContext::Instance()) {}
    BOOL OnInitDialog() override {
        const BOOL result = CDialog_AddPwd::OnInitDialog();
        PostMessage(WM_APP + 5, 0, 0);
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_APP + 5) {
            if (script) script(*this);
            return TRUE;
        }
        return CDialog_AddPwd::OnWndMsg(message, wParam, lParam, result);
    }
    INT_PTR Message(const CString& text, const CString&, UINT, UINT) override {
        messages.push_back(text.GetString());
        return IDOK;
    }
    void Type(const wchar_t* text) { m_editPassword.SetWindowText(text); }
    std::wstring Text() {
        CString text;
        m_editPassword.GetWindowText(text);
        return text.GetString();
    }
    void Click(int id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Next, and the token's answer to the send (taken on the token's sequence).
    void Send() {
        Click(IDC_ADD_PWD_NEXT);
        nqx::test::PumpMessagesUntil([this] { return !IsSending(); }, 10000);
    }
    std::function<void(ScriptedAddPwd&)> script;
    std::vector<std::wstring> messages;
};

class AddPwd : public BookToken {
protected:
    void AddItem(const char* title) {
        Key(KeyAutoAnswer::kConfirm);
        TOKEN_STATUS s = dev_addSecurityBook(g_hDevice, title, "", "me", "", 10001, "work", 0);
        while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
        ASSERT_EQ(s, TOKEN_STATUS_OK);
        Key(KeyAutoAnswer::kNone);
    }
};

TEST_F(AddPwd, TypingAndGeneratingFaces) {
    Open(book_test::kSecondGen);
    ScriptedAddPwd dlg;
    dlg.m_strCaption = L"添加密码";
    dlg.m_bCanSkip = 1;
    dlg.script = [](ScriptedAddPwd& d) {
        // Its title looks like every other dialog's: white on the band, not dark grey; the close
        // button stays inside the band; the box has its label.
        EXPECT_EQ(d.m_staticTitle.m_crText, RGB(255, 255, 255));
        const RECT band = InDialog(d.GetDlgItem(1343)->m_hWnd);
        const RECT close = InDialog(d.GetDlgItem(IDC_ADD_PWD_CLOSE)->m_hWnd);
        EXPECT_LE(close.bottom, band.bottom);
        HWND label = d.GetDlgItem(IDC_ADD_PWD_LABEL)->m_hWnd;
        EXPECT_TRUE(Visible(label));
        wchar_t labelText[16] = {};
        ::GetWindowTextW(label, labelText, 16);
        EXPECT_STREQ(labelText, L"密码：");
        EXPECT_LE(InDialog(label).right, InDialog(d.m_editPassword.m_hWnd).left);
        // The switch and the character-set toggles take their pictures' frame sizes: without the
        // pictures they kept the template's sizes and drew nothing.
        const std::pair<CWnd*, int> pictured[] = {{&d.m_btnSwitch, 40},
                                                  {&d.m_btnDigits, 50},
                                                  {&d.m_btnLower, 50},
                                                  {&d.m_btnUpper, 50},
                                                  {&d.m_btnSymbols, 50}};
        for (const auto& [button, width] : pictured) {
            CRect rc;
            button->GetClientRect(&rc);
            EXPECT_EQ(rc.Width(), width) << button->GetDlgCtrlID();
            EXPECT_EQ(rc.Height(), 22) << button->GetDlgCtrlID();
        }
        EXPECT_FALSE(Enabled(d.m_btnNext));
        d.Type(L"ab");
        EXPECT_FALSE(Enabled(d.m_btnNext));
        d.Type(L"abc");
        EXPECT_TRUE(Enabled(d.m_btnNext));
        const std::wstring full(32, L'x');
        d.Type(full.c_str());
        d.Type((full + L"y").c_str());  // a 33rd byte: the previous text comes back
        EXPECT_EQ(d.Text(), full);

        d.Click(IDC_ADD_PWD_SWITCH);
        const std::wstring generated = d.Text();
        ASSERT_EQ(generated.size(), 6u);
        EXPECT_NE(generated.find_first_of(L"0123456789"), std::wstring::npos);
        EXPECT_NE(generated.find_first_of(L"abcdefghijklmnopqrstuvwxyz"), std::wstring::npos);
        EXPECT_NE(generated.find_first_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::wstring::npos);
        d.ShowWindow(SW_SHOW);
        d.UpdateWindow();
        nqx::test::SaveScreenshot(L"generator_generating_face");

        for (int id : {IDC_ADD_PWD_DIGITS, IDC_ADD_PWD_LOWER, IDC_ADD_PWD_UPPER}) d.Click(id);
        EXPECT_FALSE(Enabled(d.m_btnGenerate));
        EXPECT_FALSE(Enabled(d.m_btnNext));
        d.Click(IDC_ADD_PWD_SYMBOLS);
        EXPECT_TRUE(Enabled(d.m_btnGenerate));
        EXPECT_FALSE(Enabled(d.m_btnNext));
        d.m_sliderLength.SetPos(32);
        d.SendMessage(WM_HSCROLL, 0, reinterpret_cast<LPARAM>(d.m_sliderLength.GetSafeHwnd()));
        d.Click(IDC_ADD_PWD_GENERATE);
        const std::wstring symbols = d.Text();
        EXPECT_EQ(symbols.size(), 32u);
        EXPECT_EQ(symbols.find_first_not_of(L"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"), std::wstring::npos);
        d.Click(IDC_ADD_PWD_SKIP);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.m_strPassword.IsEmpty());
    EXPECT_TRUE(dlg.m_strLastPassword.IsEmpty()) << "wiped when the dialog closed";
}

TEST_F(AddPwd, SendsToTheTokenAndEndsWithItsOk) {
    Open(book_test::kSecondGen);
    AddItem("mailbox");
    ScriptedAddPwd dlg;
    dlg.m_strCaption = L"修改密码";
    dlg.m_strTitle = L"mailbox";
    dlg.m_nCatalogId = 10001;
    dlg.script = [this](ScriptedAddPwd& d) {
        d.Type(L"s3cret-pass");
        Key(KeyAutoAnswer::kConfirm);
        d.Send();
        EXPECT_TRUE(d.IsWaiting());
        EXPECT_TRUE((d.m_staticOnToken.GetStyle() & WS_VISIBLE) != 0);
        // The waiting face shows the token and the key to press, not an empty box.
        EXPECT_TRUE((d.m_pictureToken.GetStyle() & WS_VISIBLE) != 0);
        EXPECT_TRUE((d.m_animation.GetStyle() & WS_VISIBLE) != 0);
        EXPECT_TRUE(d.m_animation.IsReady());
        // The animation, the token's picture and the buttons stand apart, each whole inside the
        // dialog and below its band: none is drawn over another.
        RECT client{};
        d.GetClientRect(&client);
        const RECT band = InDialog(d.GetDlgItem(1343)->m_hWnd);
        const RECT animation = InDialog(d.m_animation.m_hWnd);
        const RECT picture = InDialog(d.m_pictureToken.m_hWnd);
        const RECT text = InDialog(d.m_staticOnToken.m_hWnd);
        EXPECT_TRUE(Apart(animation, picture, 4));
        EXPECT_TRUE(Apart(text, picture, 4));
        EXPECT_TRUE(Apart(text, animation, 4));
        for (int id : {IDC_ADD_PWD_SKIP, IDC_ADD_PWD_CANCEL, IDC_ADD_PWD_AGAIN}) {
            HWND button = d.GetDlgItem(id)->m_hWnd;
            if (!Visible(button)) continue;
            const RECT r = InDialog(button);
            EXPECT_TRUE(Apart(r, picture, 4)) << id;
            EXPECT_LE(r.bottom + 4, client.bottom) << id;
        }
        for (const RECT& r : {animation, picture, text}) {
            EXPECT_GE(r.top, band.bottom);
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, client.right);
            EXPECT_LE(r.bottom, client.bottom);
        }
        EXPECT_FALSE(Visible(d.GetDlgItem(IDC_ADD_PWD_LABEL)->m_hWnd)) << "the box's label goes with it";
        d.ShowWindow(SW_SHOW);
        d.UpdateWindow();
        nqx::test::SaveScreenshot(L"generator_waiting_face");
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // ended by the poll seeing the token's OK
    EXPECT_EQ(dlg.m_nLastStatus, TOKEN_STATUS_OK);
    EXPECT_TRUE(dlg.messages.empty());
}

TEST_F(AddPwd, ClosingWhileTheTokenWaitsEndsTheWait) {
    Open(book_test::kSecondGen);
    AddItem("mailbox");
    ScriptedAddPwd dlg;
    dlg.m_strTitle = L"mailbox";
    dlg.script = [](ScriptedAddPwd& d) {
        d.Type(L"s3cret-pass");
        d.Send();
        ASSERT_TRUE(d.IsWaiting());
        EXPECT_EQ(dev_getResponse(g_hDevice, nullptr, 0, 0, 0), TOKEN_STATUS_WAIT_KEY);
        d.Click(IDC_ADD_PWD_CLOSE);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The wait is ended on the token's sequence, behind what the dialog sent there.
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([] { return DeviceContext::Instance().Runner().Pending() == 0; },
                                             10000));
    EXPECT_NE(dev_getResponse(g_hDevice, nullptr, 0, 0, 0), TOKEN_STATUS_WAIT_KEY);
}

TEST_F(AddPwd, CancelledOnTheTokenComesBackToEntry) {
    Open(book_test::kSecondGen);
    AddItem("mailbox");
    ScriptedAddPwd dlg;
    dlg.m_strTitle = L"mailbox";
    dlg.script = [this](ScriptedAddPwd& d) {
        d.Type(L"s3cret-pass");
        Key(KeyAutoAnswer::kCancel);
        d.Send();
    };
    bool backToEntry = false;
    dlg.script = [this, &backToEntry, inner = dlg.script](ScriptedAddPwd& d) {
        inner(d);
        // Until the poll has seen the token's answer, however long that takes (the test's own
        // time-out is the limit).
        nqx::test::PumpMessagesUntil([&] { return !d.IsWaiting(); }, INFINITE);
        backToEntry = (d.m_editPassword.GetStyle() & WS_VISIBLE) != 0 && d.Text() == L"s3cret-pass";
        d.Click(IDC_ADD_PWD_CANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(backToEntry);
    EXPECT_TRUE(dlg.messages.empty());
}

// The face that asks to check the password on the token, for 添加密码 after a new item and for
// 修改密码: while the token waits for its key, Enter, Escape and Alt+F4 change nothing (Alt+F4 once
// closed the face without a word, the item left without its password); the token's key then
// saves the password.
TEST_F(AddPwd, EnterEscapeAndAltF4LeaveThePasswordsCheckToTheTokensKey) {
    Open(book_test::kSecondGen);
    const struct {
        const wchar_t* caption;
        int canSkip;
        const char* title;
        const wchar_t* password;
    } rows[] = {{L"添加密码", 1, "mailbox", L"s3cret-mail"}, {L"修改密码", 0, "bank", L"s3cret-bank"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        AddItem(row.title);
        ScriptedAddPwd dlg;
        dlg.m_strCaption = row.caption;
        dlg.m_bCanSkip = row.canSkip;
        const std::string title = row.title;
        dlg.m_strTitle = std::wstring(title.begin(), title.end()).c_str();
        dlg.m_nCatalogId = 10001;
        bool keysInside = false, stayed = false;
        dlg.script = [&](ScriptedAddPwd& d) {
            d.Type(row.password);
            d.Send();
            ASSERT_TRUE(d.IsWaiting());
            const HWND target = nqx::test::KeyTarget();
            keysInside = target == d.m_hWnd || ::IsChild(d.m_hWnd, target);
            for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) nqx::test::PostKeyOrAltF4(key, target);
            nqx::test::PumpAsTheProgramFor(300);  // as the dialog's own loop takes them
            stayed = d.IsWindowVisible() && d.IsWaiting();
            if (stayed) token_->token->PressKey();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // ended by the poll seeing the token's OK
        EXPECT_TRUE(keysInside) << "the keys went elsewhere";
        EXPECT_TRUE(stayed);
        EXPECT_EQ(dlg.m_nLastStatus, TOKEN_STATUS_OK);
        EXPECT_TRUE(dlg.messages.empty());
        const std::wstring password(row.password);
        EXPECT_EQ(token_->book->ItemPasswordOf(std::u16string(title.begin(), title.end())),
                  std::optional<std::string>(std::string(password.begin(), password.end())));
    }
}

// A token that cannot take the password says so with its code and the entry face stays; a token
// that goes while the password waits for its key ends the poll the same way. Both once read
// "等待超时" (or polled for good) over a waiting face with nothing to wait for.
TEST_F(AddPwd, AFailedSendOrWaitIsNamedWithItsCodeAndTheEntryFaceStays) {
    Open(book_test::kSecondGen);
    AddItem("mailbox");
    struct Case {
        const char* name;
        bool unplugBeforeSend;
    } const cases[] = {{"token gone during the wait", false}, {"no token at the send", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAddPwd dlg;
        dlg.m_strCaption = L"修改密码";
        dlg.m_strTitle = L"mailbox";
        bool entryFace = false, waiting = true;
        dlg.script = [&](ScriptedAddPwd& d) {
            d.Type(L"s3cret-pass");
            if (c.unplugBeforeSend) token_->token->Unplug();
            d.Send();
            if (!c.unplugBeforeSend) {
                EXPECT_TRUE(d.IsWaiting());
                token_->token->Unplug();
                nqx::test::PumpMessagesUntil([&] { return !d.IsWaiting(); }, 10000);
            }
            waiting = d.IsWaiting();
            entryFace = (d.m_editPassword.GetStyle() & WS_VISIBLE) != 0 &&
                        (d.m_staticOnToken.GetStyle() & WS_VISIBLE) == 0 && d.Text() == L"s3cret-pass";
            d.Click(IDC_ADD_PWD_CANCEL);
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_FALSE(waiting);
        EXPECT_TRUE(entryFace);
        ASSERT_EQ(dlg.messages.size(), 1u);
        EXPECT_EQ(dlg.messages[0].rfind(L"发送密码失败。\r\n错误代码：0x", 0), 0u) << dlg.messages[0];
        EXPECT_EQ(dlg.messages[0].find(L"等待超时"), std::wstring::npos);
        token_->token->Plug();
    }
}

}  // namespace
