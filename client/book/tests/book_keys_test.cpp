// The book's dialogs under a person's keys, pressed through the dialogs' own modal loops: what
// Enter, Escape, Alt+F4 and Tab do in each, whichever field has the focus.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "edit_class_dialog.h"
#include "item_editor.h"
#include "key_input.h"
#include "note_editor.h"
#include "wait_press_key.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;
using nqx::test::PostAltF4;
using nqx::test::PostKey;

constexpr INT_PTR kStillOpen = 77;

// Once the dialog is up: `setUp` fills it and puts the focus, then the keys are pressed. When all
// they started is over (no dialog of its own still open over it), a dialog still there is ended
// with kStillOpen.
template <class Dialog>
class Keyed : public Dialog {
public:
    Keyed() : Dialog(DeviceContext::Instance()) {}
    BOOL OnInitDialog() override {
        const BOOL result = Dialog::OnInitDialog();
        this->PostMessage(WM_APP + 5, 0, 0);
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_APP + 5) {
            if (setUp) setUp(*this);
            focused = ::GetFocus();
            for (UINT key : keys) PostKey(key);
            if (altF4) PostAltF4();
            // A timer comes only when no key or what it posted is left in the queue.
            this->SetTimer(kSettled, 50, nullptr);
            return TRUE;
        }
        if (message == WM_TIMER && wParam == kSettled) {
            if (!this->IsWindowEnabled()) return TRUE;  // a wait or a message runs over it
            this->KillTimer(kSettled);
            this->EndDialog(kStillOpen);
            return TRUE;
        }
        return Dialog::OnWndMsg(message, wParam, lParam, result);
    }
    INT_PTR Message(const CString& text, UINT, UINT) override {
        messages.push_back(text.GetString());
        return IDOK;
    }
    static constexpr UINT_PTR kSettled = 91;
    std::function<void(Keyed&)> setUp;
    std::vector<UINT> keys;
    bool altF4 = false;
    HWND focused = nullptr;
    std::vector<std::wstring> messages;
};

// Types into a field as a person does (the editors follow their fields' change notices).
void Type(CEdit& edit, const wchar_t* text) {
    edit.SetFocus();
    edit.SetSel(0, -1);
    edit.ReplaceSel(text);
}

class BookKeys : public BookToken {
protected:
    std::vector<std::wstring> Titles(int command) {
        std::vector<std::wstring> titles;
        for (const auto& r : Listed(command)) titles.push_back(book::FieldText(r.szTitle));
        return titles;
    }
};

enum class Field { Title, Account, Text };
constexpr const char* kFieldNames[] = {"title", "account", "text"};

// The item and note editors of both generations: Enter saves whichever field has the focus (the
// description and the content too: they take no line breaks); Escape and Alt+F4 end the editor
// with nothing sent.
TEST_F(BookKeys, EditorsSaveOnEnterAndCancelOnEscapeAndAltF4) {
    // Rows split between the generations: the editors' keys are shared code, their saves are not.
    struct Case {
        bool second;
        bool note;
        Field field;
        UINT key;  // 0: Alt+F4
        INT_PTR result;
    };
    const Case cases[] = {
        {false, false, Field::Title, VK_RETURN, IDOK}, {false, false, Field::Text, VK_ESCAPE, IDCANCEL},
        {false, true, Field::Text, VK_RETURN, IDOK},   {false, true, Field::Title, 0, IDCANCEL},
        {true, false, Field::Text, VK_RETURN, IDOK},   {true, false, Field::Account, 0, IDCANCEL},
        {true, true, Field::Title, VK_RETURN, IDOK},   {true, true, Field::Text, VK_ESCAPE, IDCANCEL},
    };
    const book::Records catalogs = [] {
        book::Records out(1);
        out[0].nCatalogId = 10001;
        book::SetField(out[0].szCatalog, L"work");
        return out;
    }();
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        Open(model);
        Key(KeyAutoAnswer::kConfirm);
        const bool second = model[0] == u'Q';
        std::vector<std::wstring> savedItems, savedNotes;
        for (const Case& c : cases) {
            if (c.second != second) continue;
            const std::wstring title = std::wstring(c.note ? L"note" : L"site") +
                                       std::to_wstring((c.note ? savedNotes : savedItems).size() + 1);
            auto run = [&](auto& dlg) {
                dlg.m_bNew = 1;
                dlg.setUp = [&](auto& d) {
                    Type(d.m_editTitle, title.c_str());
                    Type(d.m_editText, L"the office mail");
                    CEdit* focus = c.field == Field::Title ? &d.m_editTitle : &d.m_editText;
                    if constexpr (requires { d.m_editAccount; }) {
                        Type(d.m_editAccount, L"someone");
                        if (c.field == Field::Account) focus = &d.m_editAccount;
                    }
                    focus->SetFocus();
                };
                if (c.key)
                    dlg.keys = {c.key};
                else
                    dlg.altF4 = true;
                return dlg.DoModal();
            };
            auto runItem = [&](auto& dlg) {
                dlg.m_pCatalogs = catalogs.data();
                dlg.m_nCatalogCount = 1;
                dlg.m_strCatalog = L"work";
                return run(dlg);
            };
            INT_PTR result = 0;
            if (c.note && second) {
                Keyed<CDialog_Note_7740> dlg;
                result = run(dlg);
            } else if (c.note) {
                Keyed<CDialog_NewNote> dlg;
                result = run(dlg);
            } else if (second) {
                Keyed<CDialog_NewPassword_7740> dlg;
                result = runItem(dlg);
            } else {
                Keyed<CDialog_NewPassword> dlg;
                result = runItem(dlg);
            }
            EXPECT_EQ(result, c.result) << (second ? "second" : "first") << " generation, "
                                        << (c.note ? "note " : "item ") << kFieldNames[int(c.field)]
                                        << (c.key == VK_RETURN   ? " Enter"
                                            : c.key == VK_ESCAPE ? " Escape"
                                                                 : " Alt+F4");
            if (result == IDOK) (c.note ? savedNotes : savedItems).push_back(title);
        }
        for (auto [command, saved] :
             {std::pair{WM_JOB_ENUM_BOOK, &savedItems}, std::pair{WM_JOB_ENUM_NOTE, &savedNotes}}) {
            std::vector<std::wstring> titles = Titles(command);
            std::sort(titles.begin(), titles.end());
            EXPECT_EQ(titles, *saved) << (second ? "second" : "first") << " generation: what the token holds";
        }
    }
}

// Tab goes through the editor's fields in their order and comes round without leaving it.
TEST_F(BookKeys, TabWalksTheEditorsFieldsInOrderAndStaysInside) {
    Open(book_test::kSecondGen);
    Keyed<CDialog_NewPassword_7740> item;
    item.m_bNew = 1;
    std::vector<int> walk;  // the control identifiers the focus visits, 0 outside the editor
    std::vector<int> fields;
    item.setUp = [&](auto& d) {
        d.m_editTitle.SetFocus();
        fields = {d.m_editTitle.GetDlgCtrlID(),   d.m_listCatalog.GetDlgCtrlID(),
                  d.m_editAccount.GetDlgCtrlID(), d.m_editText.GetDlgCtrlID(),
                  d.m_btnSave.GetDlgCtrlID(),     d.m_btnCancel.GetDlgCtrlID()};
        walk.push_back(::GetDlgCtrlID(::GetFocus()));
        for (HWND focus : nqx::test::TabWalk(10, book_test::PumpAsTheProgram))
            walk.push_back(focus && ::IsChild(d.m_hWnd, focus) ? ::GetDlgCtrlID(focus) : 0);
    };
    EXPECT_EQ(item.DoModal(), kStillOpen);
    std::string seen;
    for (int id : walk) seen += std::to_string(id) + " ";
    ASSERT_EQ(walk.size(), 11u);
    EXPECT_EQ(std::count(walk.begin(), walk.end(), 0), 0) << "Tab left the editor: " << seen;
    // Each field once per round, in the editor's order (the category toggle may be a stop between).
    std::vector<size_t> at;
    for (int field : fields) at.push_back(size_t(std::find(walk.begin(), walk.end(), field) - walk.begin()));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << seen;
    ASSERT_LT(at.back() + 1, walk.size()) << seen;
    EXPECT_EQ(walk[at.back() + 1], fields[0])
        << "after the last field the walk comes round to the title: " << seen;
}

TEST_F(BookKeys, CategoryRenameSavesOnEnterAndCancelsOnEscape) {
    Open(book_test::kSecondGen);
    Key(KeyAutoAnswer::kConfirm);
    {
        CDlgWaitPressKey add(DeviceContext::Instance());
        add.m_nCommand = WM_JOB_ADD_BOOK;
        add.m_strTitle = L"mailbox";
        add.m_nCatalogId = 10001;
        add.m_strCatalog = L"work";
        ASSERT_EQ(add.DoModal(), IDOK);
    }
    const book::Catalogs catalogs = book::BuildCatalogs(Listed(WM_JOB_ENUM_BOOK));
    ASSERT_EQ(catalogs.distinct.size(), 1u);
    for (UINT key : {VK_ESCAPE, VK_RETURN}) {
        Keyed<CDialog_EditClass> dlg;
        dlg.m_strOldCatalog = L"work";
        dlg.m_nCatalogId = catalogs.distinct[0].nCatalogId;
        dlg.m_pCatalogs = catalogs.distinct.data();
        dlg.m_nCatalogCount = static_cast<uint32_t>(catalogs.distinct.size());
        dlg.m_strFirmware = g_deviceInfo.szFirmware;
        dlg.setUp = [](auto& d) { Type(d.m_editName, L"office"); };
        dlg.keys = {key};
        EXPECT_EQ(dlg.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL) << key;
    }
    const book::Records now = Listed(WM_JOB_ENUM_BOOK);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(book::FieldText(now[0].szCatalog), L"office");
}

// The wait for a job: Enter, Escape and Alt+F4 change nothing while the token waits for its key;
// the key's answer still ends it.
class WaitUnderKeys : public CDlgWaitPressKey {
public:
    WaitUnderKeys() : CDlgWaitPressKey(DeviceContext::Instance()) {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_TIMER && wParam == kPress) {
            KillTimer(kPress);
            PostKey(VK_RETURN);
            PostKey(VK_ESCAPE);
            PostAltF4();
            SetTimer(kCheck, 50, nullptr);
            return TRUE;
        }
        if (message == WM_TIMER && wParam == kCheck) {
            KillTimer(kCheck);
            openAfterKeys = ::IsWindowVisible(GetSafeHwnd()) != FALSE;
            pressToken();
            return TRUE;
        }
        const BOOL handled = CDlgWaitPressKey::OnWndMsg(message, wParam, lParam, result);
        // The job answered that the token waits for its key, and the dialog goes on waiting.
        if (message == static_cast<UINT>(m_nCommand) && ::IsWindow(GetSafeHwnd()))
            SetTimer(kPress, 50, nullptr);
        return handled;
    }
    static constexpr UINT_PTR kPress = 81, kCheck = 82;
    bool openAfterKeys = false;
    std::function<void()> pressToken;
};

TEST_F(BookKeys, EnterEscapeAndAltF4LeaveTheJobsWaitOpen) {
    // The delete of both generations, and an edit, which a first-generation token confirms on its key.
    const struct {
        const char16_t* model;
        int command;
    } cases[] = {
        {book_test::kSecondGen, WM_JOB_DELETE_ITEM},
        {book_test::kFirstGen, WM_JOB_DELETE_ITEM},
        {book_test::kFirstGen, WM_JOB_UPDATE_BOOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model[0] == u'Q' ? "second" : "first") << " generation, job 0x"
                                        << std::hex << c.command);
        TearDown();
        Open(c.model);
        Key(KeyAutoAnswer::kConfirm);
        {
            CDlgWaitPressKey add(DeviceContext::Instance());
            add.m_nCommand = WM_JOB_ADD_BOOK;
            add.m_strTitle = L"mailbox";
            add.m_strCatalog = L"work";
            ASSERT_EQ(add.DoModal(), IDOK);
        }
        Key(KeyAutoAnswer::kNone);
        WaitUnderKeys wait;
        wait.m_nCommand = c.command;
        wait.m_strTitle = L"mailbox";
        wait.m_strText = L"changed";
        wait.m_strCatalog = L"work";
        wait.pressToken = [this] { token_->token->PressKey(); };
        EXPECT_EQ(wait.DoModal(), IDOK);
        EXPECT_TRUE(wait.openAfterKeys);
        const book::Records left = Listed(WM_JOB_ENUM_BOOK);
        if (c.command == WM_JOB_DELETE_ITEM) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(book::FieldText(left[0].szText), L"changed");
        }
    }
}

}  // namespace
