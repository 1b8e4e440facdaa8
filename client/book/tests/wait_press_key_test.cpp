// The token-job wait: which hint each generation shows, that nothing but the reply ends it, and
// what it hands back for enumerations and failed changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "book_fixture.h"
#include "drawn_text.h"
#include "book_resource.h"
#include "message_pump.h"
#include "wait_press_key.h"
#include "win/handles.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;
using nqx::test::Ink;

// Records the hint as the job starts; optionally asks the dialog to close in every way a user can
// and presses the token's key only afterwards.
class ObservedWait : public CDlgWaitPressKey {
public:
    ObservedWait() : CDlgWaitPressKey(DeviceContext::Instance()) {}
    BOOL OnInitDialog() override {
        const BOOL result = CDlgWaitPressKey::OnInitDialog();
        confirmShown = (m_staticConfirm.GetStyle() & WS_VISIBLE) != 0;
        waitShown = (m_staticWait.GetStyle() & WS_VISIBLE) != 0;
        m_staticWait.GetWindowText(waitText);
        if (tryToClose) {
            SendMessage(WM_COMMAND, IDOK, 0);
            SendMessage(WM_COMMAND, IDCANCEL, 0);
            SendMessage(WM_CLOSE, 0, 0);
            SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
            SetTimer(77, 300, nullptr);
        }
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_TIMER && wParam == 77) {
            KillTimer(77);
            stillOpenAfterTries = ::IsWindow(GetSafeHwnd()) != FALSE;
            if (onTimer) onTimer();
            return TRUE;
        }
        return CDlgWaitPressKey::OnWndMsg(message, wParam, lParam, result);
    }
    bool tryToClose = false;
    bool confirmShown = false;
    bool waitShown = false;
    bool stillOpenAfterTries = false;
    CString waitText;
    std::function<void()> onTimer;
};

// The wait text's area on the screen, and the words as the centred static draws them.
Ink WaitTextOnScreen(const CStaticEx& text) {
    return nqx::test::InkOnScreen(text.m_hWnd);
}
Ink WaitTextOf(const CStaticEx& text, const wchar_t* words) {
    return nqx::test::InkOfText(text.m_hWnd, words, static_cast<HFONT>(text.m_font.m_hObject), text.m_crText,
                                DT_SINGLELINE | DT_TOP | DT_CENTER);
}

// Acts once the token waits for its key (the job's reply came and the dialog is still open).
class ActWhileKeyWaits : public CDlgWaitPressKey {
public:
    explicit ActWhileKeyWaits(std::function<void(ActWhileKeyWaits&)> act)
        : CDlgWaitPressKey(DeviceContext::Instance()), act_(std::move(act)) {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_TIMER && wParam == kAct) {
            KillTimer(kAct);
            acted = true;
            act_(*this);
            return TRUE;
        }
        const BOOL handled = CDlgWaitPressKey::OnWndMsg(message, wParam, lParam, result);
        // Still open after the job's reply: the token waits for its key.
        if (message == static_cast<UINT>(m_nCommand) && ::IsWindow(GetSafeHwnd()))
            SetTimer(kAct, 400, nullptr);
        return handled;
    }
    static constexpr UINT_PTR kAct = 79;
    bool acted = false;

private:
    std::function<void(ActWhileKeyWaits&)> act_;
};

class WaitPressKey : public BookToken {
protected:
    // One item, "mailbox" under "work", added through the dialog on the process's token.
    void AddMailbox() {
        CDlgWaitPressKey add(DeviceContext::Instance());
        add.m_nCommand = WM_JOB_ADD_BOOK;
        add.m_strTitle = L"mailbox";
        add.m_strCatalog = L"work";
        ASSERT_EQ(add.DoModal(), IDOK);
    }
    bool HoldsMailbox() {
        book::Records items = Listed(WM_JOB_ENUM_BOOK);
        return book::FindFirstTitled(items, L"mailbox") != nullptr;
    }
};

TEST_F(WaitPressKey, ShowsTheHintOfTheTokenGeneration) {
    struct Case {
        const char16_t* model;
        UINT job;
        bool confirm;
        const wchar_t* waitText;
    };
    const Case cases[] = {
        {book_test::kFirstGen, WM_JOB_ENUM_BOOK, true, L"请稍等"},
        {book_test::kFirstGen, WM_JOB_DELETE_ITEM, true, L"请稍等"},
        {book_test::kSecondGen, WM_JOB_ENUM_BOOK, false, L"请稍等"},
        {book_test::kSecondGen, WM_JOB_DELETE_ITEM, false, L"请在Norqal上点【ok】进行删除"},
    };
    for (const Case& c : cases) {
        TearDown();
        Open(c.model);
        Key(KeyAutoAnswer::kConfirm);
        ObservedWait dlg;
        dlg.m_nCommand = static_cast<int>(c.job);
        dlg.m_strTitle = L"nothing";
        dlg.DoModal();
        EXPECT_EQ(dlg.confirmShown, c.confirm);
        EXPECT_EQ(dlg.waitShown, !c.confirm);
        EXPECT_EQ(dlg.waitText, CString(c.waitText));
    }
}

// The second generation deletes only once its key is pressed: until then the screen asks for it.
TEST_F(WaitPressKey, TheDeleteAsksForTheKeyOnTheScreenWhileTheTokenWaits) {
    Open(book_test::kSecondGen);
    ASSERT_NO_FATAL_FAILURE(AddMailbox());
    Key(KeyAutoAnswer::kNone);
    Ink shown, expected, waiting;
    ActWhileKeyWaits del([&](ActWhileKeyWaits& d) {
        d.UpdateWindow();
        shown = WaitTextOnScreen(d.m_staticWait);
        expected = WaitTextOf(d.m_staticWait, L"请在Norqal上点【ok】进行删除");
        waiting = WaitTextOf(d.m_staticWait, L"请等待");
        token_->token->PressKey();
    });
    del.m_nCommand = WM_JOB_DELETE_ITEM;
    del.m_strTitle = L"mailbox";
    EXPECT_EQ(del.DoModal(), IDOK);
    ASSERT_TRUE(del.acted) << "the token never waited for its key";
    ASSERT_GT(expected.Count(), 0);
    // The words asked for are on the screen, not the wait's; edges may differ by a smoothing.
    EXPECT_LT(shown.Differences(expected), expected.Count() / 5);
    EXPECT_LT(shown.Differences(expected), shown.Differences(waiting));
}

// The key's answer ends the delete with its code, while the dialog's thread stays free: another
// thread's message is answered during the wait, the hint still on the screen.
TEST_F(WaitPressKey, TheKeysAnswerEndsASecondGenerationDeleteWhileTheDialogAnswers) {
    struct Case {
        const char* name;
        bool press;
        INT_PTR end;
        TOKEN_STATUS result;
    };
    const Case cases[] = {{"press", true, IDOK, TOKEN_STATUS_OK},
                          {"cancel", false, IDCANCEL, TOKEN_STATUS_KEY_CANCELLED}};
    for (const Case& c : cases) {
        TearDown();
        Open(book_test::kSecondGen);
        ASSERT_NO_FATAL_FAILURE(AddMailbox());
        Key(KeyAutoAnswer::kNone);
        std::thread other;
        std::atomic<bool> answered{false};
        CString hint;
        ActWhileKeyWaits del([&](ActWhileKeyWaits& d) {
            d.m_staticWait.GetWindowText(hint);
            const HWND dialog = d.GetSafeHwnd();
            other = std::thread([&, dialog] {
                DWORD_PTR ignored = 0;
                answered = ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 3000, &ignored) != 0;
                if (c.press)
                    token_->token->PressKey();
                else
                    token_->token->keyPress().CancelOnToken();
            });
        });
        del.m_nCommand = WM_JOB_DELETE_ITEM;
        del.m_strTitle = L"mailbox";
        EXPECT_EQ(del.DoModal(), c.end) << c.name;
        if (other.joinable()) other.join();
        ASSERT_TRUE(del.acted) << c.name << ": the token never waited for its key";
        EXPECT_TRUE(answered) << c.name << ": the dialog's thread did not answer during the wait";
        EXPECT_EQ(hint, CString(L"请在Norqal上点【ok】进行删除")) << c.name;
        EXPECT_EQ(del.m_nResult, c.result) << c.name;
        EXPECT_EQ(HoldsMailbox(), !c.press) << c.name;
    }
}

// A dialog destroyed while the token waits (its owner going) returns from DoModal, ends the wait on
// the token at once, and a later press confirms nothing: the next token work is not held.
TEST_F(WaitPressKey, ADialogDestroyedDuringTheKeyWaitEndsItOnTheToken) {
    Open(book_test::kSecondGen);
    ASSERT_NO_FATAL_FAILURE(AddMailbox());
    Key(KeyAutoAnswer::kNone);
    ActWhileKeyWaits del([](ActWhileKeyWaits& d) { d.DestroyWindow(); });
    del.m_nCommand = WM_JOB_DELETE_ITEM;
    del.m_strTitle = L"mailbox";
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(del.DoModal(), IDCANCEL);
    ASSERT_TRUE(del.acted) << "the token never waited for its key";
    EXPECT_EQ(del.m_nResult, TOKEN_STATUS_KEY_CANCELLED);
    auto& key = token_->token->keyPress();
    EXPECT_TRUE(
        nqx::test::PumpMessagesUntil([&] { return key.Poll() != nqx::vtoken::KeyWaitState::kWaiting; }, 3000))
        << "the token still waits for the key of a dialog that is gone";
    EXPECT_TRUE(HoldsMailbox());
    EXPECT_LT(::GetTickCount() - start, 10000u) << "held until the token's time-out";
    token_->token->PressKey();
    EXPECT_TRUE(HoldsMailbox());
}

// A dialog destroyed while its job still waits its turn on the token's sequence (its owner going):
// the job runs later and leaves the token waiting for its key, and that wait ends right behind it,
// so a later press deletes nothing.
TEST_F(WaitPressKey, ADialogDestroyedBeforeItsJobRanEndsTheWaitTheJobLeaves) {
    Open(book_test::kSecondGen);
    ASSERT_NO_FATAL_FAILURE(AddMailbox());
    Key(KeyAutoAnswer::kNone);
    auto& runner = DeviceContext::Instance().Runner();
    const nqx::win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release);
    ASSERT_TRUE(runner.Post([event = release.get()] { ::WaitForSingleObject(event, 10000); }));
    ObservedWait del;
    del.tryToClose = true;  // its timer destroys it while the job waits behind the held sequence
    del.onTimer = [&del] { del.DestroyWindow(); };
    del.m_nCommand = WM_JOB_DELETE_ITEM;
    del.m_strTitle = L"mailbox";
    EXPECT_EQ(del.DoModal(), IDCANCEL);

    ::SetEvent(release.get());
    std::atomic<bool> behind{false};
    ASSERT_TRUE(runner.Post([&behind] { behind = true; }));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return behind.load(); }, 10000));
    EXPECT_NE(token_->token->keyPress().Poll(), nqx::vtoken::KeyWaitState::kWaiting)
        << "the token still waits for the key of a dialog that is gone";
    token_->token->PressKey();
    EXPECT_TRUE(HoldsMailbox()) << "a press after the dialog went deleted the item";
}

TEST_F(WaitPressKey, OnlyTheReplyEndsIt) {
    Open(book_test::kFirstGen);  // the generation whose token confirms a new note on its key
    ObservedWait dlg;
    dlg.tryToClose = true;
    dlg.onTimer = [this] { token_->token->PressKey(); };
    dlg.m_nCommand = WM_JOB_ADD_NOTE;
    dlg.m_strTitle = L"wifi-home";
    dlg.m_strText = L"the router's password";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.stillOpenAfterTries);
    EXPECT_EQ(dlg.m_nResult, TOKEN_STATUS_OK);
}

TEST_F(WaitPressKey, ChangeAndEnumerationOnBothGenerations) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        Open(model);
        Key(KeyAutoAnswer::kConfirm);
        {
            CDlgWaitPressKey add(DeviceContext::Instance());
            add.m_nCommand = WM_JOB_ADD_BOOK;
            add.m_strTitle = L"mailbox";
            add.m_strAccount = L"someone";
            add.m_nCatalogId = 10001;
            add.m_strCatalog = L"work";
            ASSERT_EQ(add.DoModal(), IDOK);
        }
        CDlgWaitPressKey list(DeviceContext::Instance());
        list.m_nCommand = WM_JOB_ENUM_BOOK;
        ASSERT_EQ(list.DoModal(), IDOK);
        ASSERT_EQ(list.m_nResultCount, 1u);
        EXPECT_STREQ(list.m_pResultData[0].szTitle, L"mailbox");
        FreeDLLMemory(list.m_pResultData);

        // Only the first generation asks its key for a new item: the second takes it at once.
        Key(KeyAutoAnswer::kCancel);
        CDlgWaitPressKey again(DeviceContext::Instance());
        again.m_nCommand = WM_JOB_ADD_BOOK;
        again.m_strTitle = L"another";
        again.m_strCatalog = L"work";
        const bool asksKey = model == book_test::kFirstGen;
        EXPECT_EQ(again.DoModal(), asksKey ? IDCANCEL : IDOK);
        EXPECT_EQ(again.m_nResult, asksKey ? 0x64050035u : TOKEN_STATUS_OK) << "cancelled on the token";

        // No notes: the not-found answer counts as success.
        CDlgWaitPressKey notes(DeviceContext::Instance());
        notes.m_nCommand = WM_JOB_ENUM_NOTE;
        EXPECT_EQ(notes.DoModal(), IDOK);
        EXPECT_EQ(notes.m_nResultCount, 0u);
        if (notes.m_pResultData) FreeDLLMemory(notes.m_pResultData);
    }
}

TEST_F(WaitPressKey, FailedEnumerationKeepsTheResultAndATokenGoneFailsTheChange) {
    Open(book_test::kSecondGen);
    token_->token->Unplug();
    CDlgWaitPressKey list(DeviceContext::Instance());
    list.m_nCommand = WM_JOB_ENUM_BOOK;
    EXPECT_EQ(list.DoModal(), IDCANCEL);
    EXPECT_EQ(list.m_nResult, TOKEN_STATUS_OK);

    CDlgWaitPressKey add(DeviceContext::Instance());
    add.m_nCommand = WM_JOB_ADD_NOTE;
    add.m_strTitle = L"gone";
    add.m_strText = L"gone";
    EXPECT_EQ(add.DoModal(), IDCANCEL);
    EXPECT_NE(add.m_nResult, TOKEN_STATUS_OK);
}

// The job runs on the token of the context the dialog is given, not on the process's.
TEST_F(WaitPressKey, RunsOnTheTokenItIsGiven) {
    Open(book_test::kSecondGen);
    ASSERT_NO_FATAL_FAILURE(AddMailbox());
    DeviceContext own;
    own.SetHandle(DeviceContext::Instance().Handle());
    own.SetNewGeneration(true);
    DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
    {
        CDlgWaitPressKey list(own);
        list.m_nCommand = WM_JOB_ENUM_BOOK;
        EXPECT_EQ(list.DoModal(), IDOK);
        ASSERT_EQ(list.m_nResultCount, 1u);
        EXPECT_STREQ(list.m_pResultData[0].szTitle, L"mailbox");
        FreeDLLMemory(list.m_pResultData);
    }
    {
        CDlgWaitPressKey none(DeviceContext::Instance());
        none.m_nCommand = WM_JOB_ENUM_BOOK;
        EXPECT_EQ(none.DoModal(), IDCANCEL) << "the process's context has no token";
    }
    // The fixture closes the token through the process's context.
    own.StopRunner(INFINITE);
    DeviceContext::Instance().SetHandle(own.Handle());
    own.SetHandle(NQLCOMM_NO_DEVICE);
}

}  // namespace
