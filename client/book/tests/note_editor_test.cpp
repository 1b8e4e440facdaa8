// The note editors on both generations: input refusals, the token-only flag, and the token's
// answers for a title in use and a missing note.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "note_editor.h"
#include "screenshot.h"
#include "wait_press_key.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;

// Fills the title and text, can tick control 1425 and save a screenshot, then posts IDOK so the
// save runs in the modal loop. A raised message closes the editor through a posted cancel.
template <class Editor>
class ScriptedNote : public Editor {
public:
    ScriptedNote() : Editor(DeviceContext::Instance()) {}
    BOOL OnInitDialog() override {
        const BOOL result = Editor::OnInitDialog();
        if (title) this->m_editTitle.SetWindowText(title);
        if (text) this->m_editText.SetWindowText(text);
        if (tick) this->CheckDlgButton(1425, BST_CHECKED);
        if (!screenshot.empty()) {
            this->ShowWindow(SW_SHOW);
            this->UpdateWindow();
            nqx::test::SaveScreenshot(screenshot);
        }
        this->PostMessage(WM_COMMAND, IDOK, 0);
        // Posted after IDOK, so it is handled after the save. It samples the title hint and ends
        // an editor that no message box closed.
        if (closeAfterSave) this->PostMessage(WM_APP + 9, 0, 0);
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_APP + 9) {
            titleHintShown = (this->m_staticTitleHint.GetStyle() & WS_VISIBLE) != 0;
            this->EndDialog(IDCANCEL);
            return TRUE;
        }
        return Editor::OnWndMsg(message, wParam, lParam, result);
    }
    INT_PTR Message(const CString& message, UINT, UINT) override {
        messages.push_back(message.GetString());
        // Posts the cancel only while the window still exists.
        if (this->GetSafeHwnd()) this->PostMessage(WM_COMMAND, IDCANCEL, 0);
        return IDOK;
    }
    const wchar_t* title = nullptr;
    const wchar_t* text = nullptr;
    bool tick = false;
    bool closeAfterSave = false;
    bool titleHintShown = false;
    std::wstring screenshot;
    std::vector<std::wstring> messages;
};

class NoteEditor : public BookToken {
protected:
    // Lists every note on the token through the enum-note job.
    book::Records Notes() { return Listed(WM_JOB_ENUM_NOTE); }
};

TEST_F(NoteEditor, SecondGenerationRefusesInputWithTheHintOnly) {
    Open(book_test::kSecondGen);
    ScriptedNote<CDialog_Note_7740> dlg;
    dlg.m_bNew = 1;
    // 'ab' is too short; the refusal must show only the title hint, with no message.
    dlg.title = L"ab";
    dlg.text = L"content";
    dlg.screenshot = L"note_editor_new_second_generation";
    dlg.closeAfterSave = true;  // no message box closes it
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.messages.empty());
    EXPECT_TRUE(dlg.titleHintShown);
}

TEST_F(NoteEditor, SavesOnBothGenerationsAndReportsTheTokensAnswers) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        Open(model);
        Key(KeyAutoAnswer::kConfirm);
        // The model string's first character picks the generation: anything but 'Q' counts as the
        // first.
        const bool first = model[0] != u'Q';
        {
            ScriptedNote<CDialog_NewNote> shortText;
            if (first) {
                shortText.m_bNew = 1;
                shortText.title = L"wifi";
                // 'abc' is 3 characters, below the 4-128 content range, so the editor refuses
                // before the token.
                shortText.text = L"abc";
                EXPECT_EQ(shortText.DoModal(), IDCANCEL);
                EXPECT_EQ(shortText.messages, std::vector<std::wstring>{L"内容请输入4-128个字符。"});
            }
        }
        // Each save is a whole DoModal run, with the save posted from OnInitDialog.
        auto save = [&](auto& dlg) { return dlg.DoModal(); };
        if (first) {
            ScriptedNote<CDialog_NewNote> dlg;
            dlg.m_bNew = 1;
            dlg.title = L"wifi-home";
            dlg.text = L"router password";
            dlg.tick = true;
            EXPECT_EQ(save(dlg), IDOK);
            // Ticking control 1425 stores 2 in m_bTokenOnly; the token's note keeps it as nProtect
            // 2, checked below.
            EXPECT_EQ(dlg.m_bTokenOnly, 2);
            ScriptedNote<CDialog_NewNote> again;
            again.m_bNew = 1;
            again.title = L"wifi-home";
            again.text = L"other words";
            // The same title again must be refused by the token as already existing.
            EXPECT_EQ(save(again), IDCANCEL);
            ASSERT_EQ(again.messages.size(), 1u);
            EXPECT_EQ(again.messages[0].find(L"保存密条失败。\r\n密条已存在"), 0u);
            EXPECT_NE(again.messages[0].find(L"0x64056802"), std::wstring::npos);
            ScriptedNote<CDialog_NewNote> missing;
            // m_bNew is left unset, so this is an edit of a note the token doesn't hold.
            missing.m_strTitle = L"nowhere";
            missing.m_strText = L"gone note";
            EXPECT_EQ(save(missing), IDCANCEL);
            EXPECT_EQ(missing.m_bItemExists, 0);
            ASSERT_EQ(missing.messages.size(), 1u);
            EXPECT_NE(missing.messages[0].find(L"0x64056803"), std::wstring::npos);
        } else {
            ScriptedNote<CDialog_Note_7740> dlg;
            dlg.m_bNew = 1;
            dlg.title = L"wifi-home";
            dlg.text = L"router password";
            EXPECT_EQ(save(dlg), IDOK);
            ScriptedNote<CDialog_Note_7740> missing;
            missing.m_strTitle = L"nowhere";
            missing.m_strText = L"gone note";
            EXPECT_EQ(save(missing), IDCANCEL);
            EXPECT_EQ(missing.m_bItemExists, 0);
            ASSERT_EQ(missing.messages.size(), 1u);
            EXPECT_NE(missing.messages[0].find(L"0x640510A5"), std::wstring::npos);
        }
        const book::Records notes = Notes();
        // Exactly one note on each generation: the refused duplicate and the missing-note edit add
        // nothing.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(book::FieldText(notes[0].szTitle), L"wifi-home");
        if (first) {
            EXPECT_EQ(notes[0].nProtect, 2);
        }
    }
}

}  // namespace
