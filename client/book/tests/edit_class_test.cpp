// Category rename against the virtual token: input refusals keep the dialog open, the token's
// answers each give their message and close it.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "book_message.h"
#include "book_resource.h"
#include "edit_class_dialog.h"
#include "screenshot.h"
#include "wait_press_key.h"

namespace {

// Copies a CString's text into a std::wstring so gtest can compare it and print it on failure.
std::wstring W(const CString& text) {
    return std::wstring(text.GetString());
}

using book_test::BookToken;
using book_test::KeyAutoAnswer;

// Types the name, saves, records every message and closes the dialog after one if it stays open.
class ScriptedRename : public CDialog_EditClass {
public:
    ScriptedRename() : CDialog_EditClass(DeviceContext::Instance()) {}
    // Runs the base setup first so the controls exist, then types the name and can save a
    // screenshot of the shown dialog. It posts IDOK rather than sending it, so the save runs
    // inside DoModal's loop after initialisation has returned.
    BOOL OnInitDialog() override {
        const BOOL result = CDialog_EditClass::OnInitDialog();
        // A null typed leaves the name edit as the base initialisation filled it.
        if (typed) m_editName.SetWindowText(typed);
        if (!screenshot.IsEmpty()) {
            ShowWindow(SW_SHOW);
            UpdateWindow();
            nqx::test::SaveScreenshot(std::wstring(screenshot));
        }
        PostMessage(WM_COMMAND, IDOK, 0);
        return result;
    }
    // Stands in for the message box: records the text, samples the hint's visibility and text at
    // the moment the message is raised, and answers IDOK without showing anything.
    INT_PTR Message(const CString& text, UINT, UINT) override {
        messages.push_back(text);
        // Read here because the dialog and its hint are gone once DoModal returns.
        hintShown = (m_staticHint.GetStyle() & WS_VISIBLE) != 0;
        m_staticHint.GetWindowText(hint);
        PostMessage(WM_COMMAND, IDCANCEL, 0);  // closes it if the save left it open
        return IDOK;
    }
    // The name typed into the edit; null types nothing.
    const wchar_t* typed = nullptr;
    // File name for a screenshot; empty takes none.
    CString screenshot;
    std::vector<CString> messages;
    // Whether the hint static was visible when the last message was raised.
    bool hintShown = false;
    CString hint;
};

// Fixture with helpers that make and list items on the virtual token, so a rename has a real
// category to act on.
class EditClass : public BookToken {
protected:
    // An item in the category, made on the token.
    void AddItem(const wchar_t* title, const wchar_t* catalog, int32_t id) {
        // Runs the add-book job through the wait-for-key dialog. ASSERT_EQ in a helper returns
        // only from the helper, so the calling test goes on after a failed add.
        CDlgWaitPressKey add(DeviceContext::Instance());
        add.m_nCommand = WM_JOB_ADD_BOOK;
        add.m_strTitle = title;
        add.m_nCatalogId = id;
        add.m_strCatalog = catalog;
        ASSERT_EQ(add.DoModal(), IDOK);
    }
    book::Records Items() { return Listed(WM_JOB_ENUM_BOOK); }
};

// The dialog gets a local two-entry category array with no identifiers, so each refusal must come
// from that array and the typed text alone.
TEST_F(EditClass, RefusesShortDuplicateAndUnchangedNamesWithoutAskingTheToken) {
    Open(book_test::kSecondGen);
    book::Records catalogs(2);
    book::SetField(catalogs[0].szCatalog, L"work");
    book::SetField(catalogs[1].szCatalog, L"home");
    struct Case {
        const wchar_t* typed;
        INT_PTR result;
        const wchar_t* message;  // null: none
        const wchar_t* hint;
    };
    // 'abc' has 3 characters, below the 4-14 range; 'home' matches the other listed category;
    // 'work' is the old name. That last one raises no message, so its IDCANCEL must come from the
    // dialog's own save handler, not from Message's posted cancel.
    const Case cases[] = {
        {L"abc", IDCANCEL, L"分类名请输入4-14个字符", L"分类名请输入4-14个字符"},
        {L"home", IDCANCEL, L"分类名已存在", L"保存失败与其他分类名称相同"},
        {L"work", IDCANCEL, nullptr, L""},  // its own name: nothing to do
    };
    for (const Case& c : cases) {
        // A fresh dialog per case, so messages and hint state don't carry over.
        ScriptedRename dlg;
        dlg.m_strOldCatalog = L"work";
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 2;
        dlg.typed = c.typed;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.typed;
        if (!c.message) {
            EXPECT_TRUE(dlg.messages.empty()) << c.typed;
            continue;
        }
        ASSERT_EQ(dlg.messages.size(), 1u) << c.typed;
        EXPECT_EQ(W(dlg.messages[0]), std::wstring(c.message));
        // The hint must already be visible when the message is raised, as sampled in Message.
        EXPECT_TRUE(dlg.hintShown);
        EXPECT_EQ(dlg.hint, CString(c.hint));
    }
}

// The same script runs on both generations. TearDown before each Open closes whatever the previous
// pass opened.
TEST_F(EditClass, RenamesOnTheTokenAndReportsItsRefusals) {
    for (const char16_t* model : {book_test::kFirstGen, book_test::kSecondGen}) {
        TearDown();
        Open(model);
        // Confirms the key so the two adds, and the first generation's rename, can go through.
        Key(KeyAutoAnswer::kConfirm);
        AddItem(L"mailbox", L"work", 10001);
        AddItem(L"bank", L"money", 10002);
        // BuildCatalogs yields one entry per distinct category. distinct[1] is taken to be 'work',
        // which the ASSERT below checks rather than assumes.
        const book::Catalogs catalogs = book::BuildCatalogs(Items());
        ASSERT_EQ(catalogs.distinct.size(), 2u);
        const tagSECURITYBOOK_ITEM& work = catalogs.distinct[1];
        ASSERT_EQ(book::FieldText(work.szCatalog), L"work");

        {
            // No m_pCatalogs is given, so the local duplicate check sees nothing. 'money'
            // therefore reaches the token, and only the token's category-exists status refuses it.
            ScriptedRename dlg;  // the category list is stale: the token knows "money"
            dlg.m_strOldCatalog = L"work";
            dlg.m_nCatalogId = work.nCatalogId;
            dlg.typed = L"money";
            EXPECT_EQ(dlg.DoModal(), IDCANCEL);
            ASSERT_EQ(dlg.messages.size(), 1u);
            EXPECT_EQ(W(dlg.messages[0]),
                      W(book::WithCode(
                          L"修改分类名称失败。\r\n分类名称已存在，请修改分类名称。\r\n错误代码：0x%08X。",
                          TOKEN_STATUS_CATEGORY_EXISTS)));
            // The category still exists on the token, so m_bItemExists stays 1; compare the
            // deleted case below, where it is 0.
            EXPECT_EQ(dlg.m_bItemExists, 1);
        }
        {
            ScriptedRename dlg;
            dlg.m_strOldCatalog = L"work";
            dlg.m_nCatalogId = work.nCatalogId;
            // This time the real list is passed, so the local checks run against real entries
            // before the token renames.
            dlg.m_pCatalogs = catalogs.distinct.data();
            dlg.m_nCatalogCount = static_cast<uint32_t>(catalogs.distinct.size());
            dlg.typed = L"office";
            if (model == book_test::kSecondGen) dlg.screenshot = L"edit_class_renaming_a_category";
            // IDOK shows the dialog ended on success before Message's posted cancel was handled.
            EXPECT_EQ(dlg.DoModal(), IDOK);
            ASSERT_EQ(dlg.messages.size(), 1u);
            EXPECT_EQ(W(dlg.messages[0]), std::wstring(L"修改分类名称成功。"));
            EXPECT_EQ(dlg.m_strCatalog, CString(L"office"));
        }
        // The rename must have reached the token: exactly one of the two items now carries
        // 'office'.
        const book::Records items = Items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(book::CountInCatalog(items, L"office"), 1);
        {
            ScriptedRename dlg;  // gone meanwhile
            // The token never held identifier 99999, so it answers with the deleted-category
            // failure. Only the start of the message is compared.
            dlg.m_strOldCatalog = L"travel";
            dlg.m_nCatalogId = 99999;
            dlg.typed = L"journeys";
            EXPECT_EQ(dlg.DoModal(), IDCANCEL);
            ASSERT_EQ(dlg.messages.size(), 1u);
            EXPECT_EQ(dlg.messages[0].Find(L"修改分类名称失败。\r\n分类已被删除"), 0);
            EXPECT_EQ(dlg.m_bItemExists, 0);
        }
        if (model == book_test::kFirstGen) {  // the second generation asks no key for a rename
            // A cancelled key press makes the first generation refuse with the fixed code expected
            // below.
            Key(KeyAutoAnswer::kCancel);
            ScriptedRename dlg;
            // The category is 'office' now, since the previous block renamed 'work'.
            dlg.m_strOldCatalog = L"office";
            dlg.m_nCatalogId = work.nCatalogId;
            dlg.typed = L"bureau";
            EXPECT_EQ(dlg.DoModal(), IDCANCEL);
            ASSERT_EQ(dlg.messages.size(), 1u);
            EXPECT_EQ(W(dlg.messages[0]), std::wstring(L"修改分类名称失败。\r\n错误代码：0x64050035"));
        }
    }
}

}  // namespace
