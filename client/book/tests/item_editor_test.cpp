// The password-item editors on both generations against the virtual token: the input refusals, the
// category list, the saves and every answer of the token, the second generation's title change.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "book_fixture.h"
#include "book_lists.h"
#include "book_message.h"
#include "item_editor.h"
#include "message_pump.h"
#include "screenshot.h"
#include "wait_press_key.h"

namespace {

using book_test::BookToken;
using book_test::KeyAutoAnswer;

// Runs a script inside the modal loop once the editor is up; records every message.
template <class Editor>
class ScriptedItem : public Editor {
public:
    ScriptedItem() : Editor(DeviceContext::Instance()) {}
    // Posts WM_APP + 5 so the script runs once inside DoModal's modal loop, after the editor is
    // fully created. There, SendMessage and message pumping behave as in real use.
    BOOL OnInitDialog() override {
        const BOOL result = Editor::OnInitDialog();
        this->PostMessage(WM_APP + 5, 0, 0);
        return result;
    }
    // Intercepts the two private messages before the editor handles anything. WM_APP + 5 runs the
    // script, WM_APP + 6 ends the editor with IDCANCEL, and every other message goes to the
    // editor.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_APP + 5) {
            if (script) script(*this);
            // Closes an editor the script left open; one that the save ended never sees it.
            this->PostMessage(WM_APP + 6, 0, 0);
            return TRUE;
        }
        if (message == WM_APP + 6) {
            this->EndDialog(IDCANCEL);
            return TRUE;
        }
        return Editor::OnWndMsg(message, wParam, lParam, result);
    }
    // Records the text and answers IDOK without showing a box. Unlike the rename double, it never
    // closes the editor; the script or WM_APP + 6 does that.
    INT_PTR Message(const CString& text, UINT, UINT) override {
        messages.push_back(text.GetString());
        return IDOK;
    }
    // Replaces a field's text as typing does: a multi-line edit tells its parent of a change only
    // then, not when its text is set.
    void Fill(const wchar_t* title, const wchar_t* account = nullptr, const wchar_t* text = nullptr) {
        // A null field is left as it was. SetSel(0, -1) selects the whole text, so ReplaceSel
        // replaces it entirely.
        for (auto [edit, typed] :
             {std::pair{&this->m_editTitle, title}, std::pair{&this->m_editAccount, account},
              std::pair{&this->m_editText, text}}) {
            if (!typed) continue;
            edit->SetSel(0, -1);
            edit->ReplaceSel(typed);
        }
    }
    // Clicks the toggle through a BN_CLICKED command so the editor's own handler runs, then puts
    // the name into the new-category edit.
    void NewCatalog(const wchar_t* name) {
        this->SendMessage(WM_COMMAND, MAKEWPARAM(this->m_btnToggle.GetDlgCtrlID(), BN_CLICKED), 0);
        this->m_editNewCatalog.SetWindowText(name);
    }
    // Saves and waits for a title change that went to the token to be answered.
    void Save() {
        // Sent synchronously, so the editor's IDOK handler has run before the pump starts. The
        // EXPECT fails if the Save button is still off after 10000 ms.
        this->SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(nqx::test::PumpMessagesUntil(
            [this] { return this->m_btnSave.IsWindowEnabled() != FALSE; }, 10000));
    }
    void Close() { this->EndDialog(IDCANCEL); }
    // The selected combo entry's text; empty when nothing is selected, since GetCurSel then
    // returns -1.
    std::wstring Selected() {
        CString text;
        const int i = this->m_listCatalog.GetCurSel();
        if (i >= 0) this->m_listCatalog.GetLBText(i, text);
        return text.GetString();
    }
    static bool Shown(CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }
    std::wstring HintText(CWnd& w) {
        CString text;
        w.GetWindowText(text);
        return text.GetString();
    }
    void Screenshot(const wchar_t* name) {
        this->ShowWindow(SW_SHOW);
        this->UpdateWindow();
        nqx::test::SaveScreenshot(name);
    }
    // Runs once with the editor. When empty, nothing runs and WM_APP + 6 closes the editor
    // straight away.
    std::function<void(ScriptedItem&)> script;
    std::vector<std::wstring> messages;
};

// One record per name, with identifiers counting up from 10001. For example, {work, home} gives
// 10001 and 10002.
book::Records Catalogs(std::initializer_list<const wchar_t*> names) {
    book::Records out;
    int32_t id = 10001;
    for (const wchar_t* name : names) {
        tagSECURITYBOOK_ITEM r{};
        r.nCatalogId = id++;
        book::SetField(r.szCatalog, name);
        out.push_back(r);
    }
    return out;
}

// count records with identifiers from 10001, named group0, group1 and so on. With withDefault, the
// first record is the default category instead of group0.
book::Records ManyCatalogs(int count, bool withDefault) {
    book::Records out;
    for (int i = 0; i < count; ++i) {
        tagSECURITYBOOK_ITEM r{};
        r.nCatalogId = 10001 + i;
        book::SetField(r.szCatalog, withDefault && i == 0 ? std::wstring(book::kDefaultCatalog)
                                                          : L"group" + std::to_wstring(i));
        out.push_back(r);
    }
    return out;
}

class ItemEditor : public BookToken {
protected:
    book::Records Items() { return Listed(WM_JOB_ENUM_BOOK); }
    // Adds an item straight through the device API, bypassing the dialogs. TOKEN_STATUS_WAIT_KEY
    // is polled through dev_getResponse until the token answers; with the key confirmed, that
    // answer must be OK.
    void AddOnToken(const char* title, const char* catalog = "work") {
        Key(KeyAutoAnswer::kConfirm);
        TOKEN_STATUS s = dev_addSecurityBook(g_hDevice, title, "", "me", "", 10001, catalog, 0);
        while (s == TOKEN_STATUS_WAIT_KEY) s = dev_getResponse(g_hDevice, nullptr, 0, 0, 0);
        ASSERT_EQ(s, TOKEN_STATUS_OK);
    }
};

// No key answer is set and every case is refused locally, so the token must still hold no items at
// the end.
TEST_F(ItemEditor, FirstGenerationRefusesInputBeforeAskingTheToken) {
    Open(book_test::kFirstGen);
    const book::Records two = Catalogs({L"work", L"home"});
    const book::Records full = ManyCatalogs(21, false);
    struct Case {
        const wchar_t* title;
        const wchar_t* text;
        const wchar_t* newCatalog;  // null: the list
        const book::Records* catalogs;
        const wchar_t* message;  // null: none
        int hint;                // control whose hint shows
        const wchar_t* hintText;
    };
    // Title 'abc' is too short. Description 'abc' shows the hint of control 1334 with no message.
    // New category 'abc' is too short, and 'home' is already listed. 'travel' with 21 categories
    // exceeds the limit. A hint of 0 checks no control.
    const Case cases[] = {
        {L"abc", nullptr, nullptr, &two, L"标题请输入4-14个字符。", 1335, nullptr},
        {L"mailbox", L"abc", nullptr, &two, nullptr, 1334, nullptr},
        {L"mailbox", nullptr, L"abc", &two, nullptr, 1336, L"分类名请输入4-14个字符"},
        {L"mailbox", nullptr, L"home", &two, L"分类名已存在", 0, nullptr},
        {L"mailbox", nullptr, L"travel", &full, L"分类名称已达到上限，请先删除或修改已有分类", 1336,
         L"分类名称已达到上限，请先删除或修改已有分类"},
    };
    for (const Case& c : cases) {
        ScriptedItem<CDialog_NewPassword> dlg;
        dlg.m_bNew = 1;
        dlg.m_pCatalogs = c.catalogs->data();
        dlg.m_nCatalogCount = static_cast<uint32_t>(c.catalogs->size());
        dlg.m_strCatalog = L"work";
        bool hintShown = false;
        std::wstring hintText;
        // The hint is read inside the script because the controls are gone once DoModal returns.
        // Close then ends with IDCANCEL, since no refused save ends the editor.
        dlg.script = [&](auto& d) {
            d.Fill(c.title, nullptr, c.text);
            if (c.newCatalog) d.NewCatalog(c.newCatalog);
            d.Save();
            if (c.hint) {
                hintShown = d.Shown(*d.GetDlgItem(c.hint));
                hintText = d.HintText(*d.GetDlgItem(c.hint));
            }
            d.Close();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.title;
        if (c.message) {
            ASSERT_EQ(dlg.messages.size(), 1u) << c.title;
            EXPECT_EQ(dlg.messages[0], c.message);
        } else {
            EXPECT_TRUE(dlg.messages.empty()) << c.title;
        }
        if (c.hint) {
            EXPECT_TRUE(hintShown) << c.title;
        }
        if (c.hintText) {
            EXPECT_EQ(hintText, c.hintText);
        }
    }
    EXPECT_TRUE(Items().empty()) << "nothing reached the token";
}

TEST_F(ItemEditor, CategoryListOfBothGenerations) {
    Open(book_test::kFirstGen);
    {
        // No category yet: only "默认分类" (identifier 0) and no way to make another.
        ScriptedItem<CDialog_NewPassword> dlg;
        dlg.m_bNew = 1;
        dlg.script = [](auto& d) {
            EXPECT_EQ(d.m_listCatalog.GetCount(), 1);
            EXPECT_EQ(d.Selected(), book::kDefaultCatalog);
            // Item data 0 on the only entry is the default category's identifier.
            EXPECT_EQ(d.m_listCatalog.SendMessage(CB_GETITEMDATA, 0), 0);
            EXPECT_FALSE(d.m_listCatalog.IsWindowEnabled());
            EXPECT_FALSE(d.Shown(d.m_btnToggle));
            d.Close();
        };
        dlg.DoModal();
    }
    // The item's own category even when another name begins with it; a category without an entry
    // of its own selects none, never a neighbour whose name begins with it.
    const book::Records prefixed = Catalogs({L"work", L"workshop", L"home"});
    // 'work' must select its own entry and not 'workshop'; 'wor' has no entry and selects nothing.
    for (const auto& [catalog, selected] : {std::pair{L"work", L"work"}, std::pair{L"wor", L""}}) {
        ScriptedItem<CDialog_NewPassword> dlg;
        dlg.m_pCatalogs = prefixed.data();
        dlg.m_nCatalogCount = 3;
        dlg.m_strCatalog = catalog;
        dlg.m_strTitle = L"mailbox";
        dlg.script = [selected = selected](auto& d) {
            EXPECT_EQ(d.Selected(), selected);
            // One past the highest listed identifier: the three records hold 10001 to 10003, so
            // the next is 10004.
            EXPECT_EQ(d.m_nNextCatalogId, 10004);
            d.Close();
        };
        dlg.DoModal();
    }
    // Closes the first-generation token before opening the second.
    TearDown();
    Open(book_test::kSecondGen);
    {
        // Its category is not listed: "默认分类" comes first and is what a save without a choice
        // stores; it is selected when it is the item's category.
        for (const wchar_t* catalog : {book::kDefaultCatalog, L"travel", L"wor"}) {
            ScriptedItem<CDialog_NewPassword_7740> dlg;
            dlg.m_pCatalogs = prefixed.data();
            dlg.m_nCatalogCount = 3;
            dlg.m_strCatalog = catalog;
            dlg.m_strTitle = L"mailbox";
            dlg.script = [&](auto& d) {
                // Four entries: the three listed plus the default, which is added because the
                // item's category is not one of the three.
                EXPECT_EQ(d.m_listCatalog.GetCount(), 4);
                // Compares pointers, which holds for the default case because the loop passes that
                // very pointer.
                EXPECT_EQ(d.Selected(), catalog == book::kDefaultCatalog ? catalog : L"");
                EXPECT_STREQ(d.m_szChosenCatalog, book::kDefaultCatalog);
                d.Close();
            };
            dlg.DoModal();
        }
    }
    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;
        dlg.m_pCatalogs = prefixed.data();
        dlg.m_nCatalogCount = 3;
        dlg.m_strCatalog = L"work";
        dlg.m_strTitle = L"mailbox";
        dlg.script = [](auto& d) {
            // 'work' is among the listed, so no default entry is added and the count stays 3.
            EXPECT_EQ(d.m_listCatalog.GetCount(), 3);
            EXPECT_EQ(d.Selected(), L"work");
            // The new-category toggle takes its picture's frame size: without the picture it
            // kept the template's size and drew nothing, a button nobody could see.
            CRect toggle;
            d.m_btnToggle.GetClientRect(&toggle);
            EXPECT_EQ(toggle.Width(), 20);
            EXPECT_EQ(toggle.Height(), 20);
            d.Close();
        };
        dlg.DoModal();
    }
}

TEST_F(ItemEditor, SecondGenerationCategoryLimit) {
    Open(book_test::kSecondGen);
    const book::Records without = ManyCatalogs(20, false);
    const book::Records with = ManyCatalogs(20, true);
    struct Case {
        const book::Records* catalogs;
        const wchar_t* name;
        bool refused;
    };
    const Case cases[] = {
        {&without, L"travel", true},
        {&with, L"travel", false},
        {&without, book::kDefaultCatalog, false},
    };
    for (const Case& c : cases) {
        ScriptedItem<CDialog_NewPassword_7740> dlg;
        dlg.m_bNew = 1;
        dlg.m_pCatalogs = c.catalogs->data();
        // Twenty categories, at the limit of this generation.
        dlg.m_nCatalogCount = 20;
        dlg.m_strCatalog = book::kDefaultCatalog;
        std::wstring hint;
        bool shown = false;
        // An accepted input reaches the token, which takes it at once: the item is there.
        const std::wstring title = std::wstring(L"mailbox") + std::to_wstring(&c - cases);
        dlg.script = [&](auto& d) {
            d.Fill(title.c_str());
            d.NewCatalog(c.name);
            d.Save();
            shown = d.Shown(d.m_staticNewCatalogHint);
            hint = d.HintText(d.m_staticNewCatalogHint);
            // An accepted save ends the editor by itself; only a refused one is closed here.
            if (c.refused) d.Close();
        };
        dlg.DoModal();
        book::Records saved = Listed(WM_JOB_ENUM_BOOK);
        // Naming the default category is not a new category, so even 20 others don't stop the
        // third case.
        EXPECT_EQ(book::FindFirstTitled(saved, title.c_str()) != nullptr, !c.refused) << c.name;
        if (c.refused) {
            ASSERT_EQ(dlg.messages.size(), 1u) << c.name;
            EXPECT_TRUE(shown);
            EXPECT_EQ(hint, L"分类名称已达到上限，请先删除或修改已有分类");
            EXPECT_EQ(dlg.messages[0], L"分类名称已达到上限，请先删除或修改已有分类");
        } else {
            EXPECT_FALSE(shown) << c.name;
            EXPECT_TRUE(dlg.messages.empty()) << c.name;
        }
    }
}

TEST_F(ItemEditor, FirstGenerationSavesAndReportsTheTokensAnswers) {
    Open(book_test::kFirstGen);
    // Confirms the key for the first save below.
    Key(KeyAutoAnswer::kConfirm);
    const book::Records catalogs = Catalogs({L"work"});
    {
        ScriptedItem<CDialog_NewPassword> dlg;
        dlg.m_bNew = 1;
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 1;
        dlg.m_strCatalog = L"work";
        dlg.script = [](auto& d) {
            d.Fill(L"mailbox", L"someone", L"the office mail");
            d.NewCatalog(L"letters");
            // Taken before the save, while the typed fields and the new-category edit are still
            // shown.
            d.Screenshot(L"item_editor_new_first_generation");
            d.Save();
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        ASSERT_EQ(dlg.messages.size(), 1u);
        EXPECT_EQ(dlg.messages[0], L"保存密码成功。\r\n请在Norqal上输入账号密码。");
        // 'letters' is new, so it gets the next identifier after work's 10001, which is 10002.
        EXPECT_EQ(dlg.m_nChosenCatalogId, 10002);
        EXPECT_STREQ(dlg.m_szChosenCatalog, L"letters");
    }
    book::Records items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(book::FieldText(items[0].szTitle), L"mailbox");
    EXPECT_EQ(book::FieldText(items[0].szCatalog), L"letters");
    EXPECT_EQ(book::FieldText(items[0].szText), L"the office mail");

    struct Case {
        bool isNew;
        const wchar_t* title;
        KeyAutoAnswer key;
        INT_PTR result;
        std::wstring message;
    };
    // A new 'mailbox' clashes with the saved item. Editing 'mailbox' with the key cancelled gets
    // the fixed code. Editing 'vanished' hits an item the token lacks.
    const Case cases[] = {
        {true, L"mailbox", KeyAutoAnswer::kConfirm, IDCANCEL,
         std::wstring(book::WithCode(
             L"保存密码失败。\r\n密码已存在，请修改密码标题后再次点击保存按钮。\r\n错误代码：0x%08X。",
             TOKEN_STATUS_ITEM_EXISTS_G1))},
        {false, L"mailbox", KeyAutoAnswer::kCancel, IDCANCEL, L"保存密码失败。\r\n错误代码：0x64050035"},
        {false, L"vanished", KeyAutoAnswer::kConfirm, IDCANCEL,
         std::wstring(book::WithCode(
             L"保存密码失败。\r\n密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后会返回列"
             L"表并刷新。\r\n错误代码：0x%08X。",
             TOKEN_STATUS_ITEM_NOT_FOUND_G1))},
    };
    for (const Case& c : cases) {
        // Each case sets its own key answer before the editor opens.
        Key(c.key);
        ScriptedItem<CDialog_NewPassword> dlg;
        dlg.m_bNew = c.isNew ? 1 : 0;
        // An edit passes its title in; a new item has the title typed by the script.
        dlg.m_strTitle = c.isNew ? L"" : c.title;
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 1;
        dlg.m_strCatalog = L"work";
        bool endedBySave = true;
        dlg.script = [&](auto& d) {
            if (c.isNew) d.Fill(c.title);
            // An existing item's title is read-only here, and a new one's is editable.
            EXPECT_EQ(d.m_editTitle.GetStyle() & ES_READONLY, c.isNew ? 0u : static_cast<DWORD>(ES_READONLY));
            d.Save();
            // Only the missing item's answer closes the editor with its message.
            endedBySave = d.m_bItemExists == 0;
            if (!endedBySave) d.Close();
        };
        EXPECT_EQ(dlg.DoModal(), c.result) << c.title;
        ASSERT_EQ(dlg.messages.size(), 1u) << c.title;
        EXPECT_EQ(dlg.messages[0], c.message);
        // m_bItemExists is 0 only for the item the token lacks.
        EXPECT_EQ(dlg.m_bItemExists, c.title == std::wstring(L"vanished") ? 0 : 1);
    }
}

TEST_F(ItemEditor, SecondGenerationSavesChangesTheTitleAndReportsTheTokensAnswers) {
    Open(book_test::kSecondGen);
    // Two items on the token, so 'bank' is a title already in use for the later cases.
    AddOnToken("mailbox");
    AddOnToken("bank");
    Key(KeyAutoAnswer::kConfirm);
    const book::Records catalogs = Catalogs({L"work"});
    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;  // edit: new title, description and category
        dlg.m_strTitle = L"mailbox";
        dlg.m_strAccount = L"me";
        dlg.m_strText = L"letters";
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 1;
        dlg.m_strCatalog = L"work";
        dlg.script = [](auto& d) {
            // The counters count the texts the editor opens with, the description's too.
            EXPECT_EQ(d.HintText(d.m_staticTitleCounter), L"7/14");
            EXPECT_EQ(d.HintText(d.m_staticAccountCounter), L"2/32");
            EXPECT_EQ(d.HintText(d.m_staticTextCounter), L"7/128");
            d.Fill(L"post box", nullptr, L"letters and parcels");
            // After typing, 'post box' is 8 characters and 'letters and parcels' is 19.
            EXPECT_EQ(d.HintText(d.m_staticTitleCounter), L"8/14");
            EXPECT_EQ(d.HintText(d.m_staticTextCounter), L"19/128");
            d.Screenshot(L"item_editor_edit_second_generation");
            d.Save();
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_TRUE(dlg.messages.empty());
        EXPECT_EQ(dlg.m_nChosenCatalogId, 1);
        EXPECT_STREQ(dlg.m_szChosenCatalog, L"work");
    }
    book::Records items = Items();
    ASSERT_EQ(items.size(), 2u);
    const tagSECURITYBOOK_ITEM* renamed = book::FindFirstTitled(items, L"post box");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(book::FieldText(renamed->szText), L"letters and parcels");
    // The old title is gone: the item was renamed, not copied.
    EXPECT_EQ(book::FindFirstTitled(items, L"mailbox"), nullptr);

    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;  // a title in use: the fields are saved, the title not
        dlg.m_strTitle = L"post box";
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 1;
        dlg.m_strCatalog = L"work";
        bool buttonsOffMeanwhile = false, answered = false, buttonsBack = false;
        dlg.script = [&](auto& d) {
            d.Fill(L"bank");
            // Sent directly instead of through Save, so the state can be read before any waiting.
            d.SendMessage(WM_COMMAND, IDOK, 0);
            // The title goes to the token on its sequence: its answer comes through the loop, and
            // until then the buttons are off.
            buttonsOffMeanwhile = d.messages.empty() && !d.m_btnSave.IsWindowEnabled() &&
                                  !d.m_btnCancel.IsWindowEnabled() && !d.m_btnClose.IsWindowEnabled();
            // Pumps for up to 10000 ms until the token's answer raises a message.
            answered = nqx::test::PumpMessagesUntil([&] { return !d.messages.empty(); }, 10000);
            buttonsBack = d.m_btnSave.IsWindowEnabled() && d.m_btnCancel.IsWindowEnabled();
            d.Close();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(buttonsOffMeanwhile);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(buttonsBack);
        ASSERT_EQ(dlg.messages.size(), 1u);
        // Only the start of the message is compared, up to the code.
        EXPECT_EQ(dlg.messages[0].find(L"标题已存在。\r\n\r\n错误代码：0x"), 0u);
    }
    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;  // a new item under a title in use: the hint
        dlg.m_bNew = 1;
        dlg.m_pCatalogs = catalogs.data();
        dlg.m_nCatalogCount = 1;
        dlg.m_strCatalog = L"work";
        std::wstring hint;
        dlg.script = [&](auto& d) {
            d.Fill(L"bank");
            d.Save();
            // Empty when the hint is hidden, so text left in a hidden hint is not taken as shown.
            hint = d.Shown(d.m_staticTitleHint) ? d.HintText(d.m_staticTitleHint) : L"";
            d.Close();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(dlg.messages.empty());
        EXPECT_EQ(hint, L"该标题已存在，请重新输入");
    }
    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;  // gone meanwhile
        dlg.m_strTitle = L"vanished";
        dlg.m_strCatalog = L"work";
        // No Close: if the answer leaves the editor open, WM_APP + 6 ends it with IDCANCEL.
        dlg.script = [](auto& d) { d.Save(); };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_bItemExists, 0);
        ASSERT_EQ(dlg.messages.size(), 1u);
        EXPECT_EQ(dlg.messages[0],
                  std::wstring(book::WithCode(
                      L"保存密码失败。\r\n密码未找到。该密码可能已通过其他途径删除。\r\n点击确定后"
                      L"会返回列表并刷新。\r\n错误代码：0x%08X。",
                      TOKEN_STATUS_ITEM_NOT_FOUND_G2)));
    }
    {
        ScriptedItem<CDialog_NewPassword_7740> dlg;  // the token gone
        dlg.m_bNew = 1;
        dlg.script = [this](auto& d) {
            d.Fill(L"travel");
            // Unplugging between typing and saving makes the save fail at the device, which gives
            // only the generic failure with a code.
            token_->token->Unplug();
            d.Save();
            d.Close();
        };
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        ASSERT_EQ(dlg.messages.size(), 1u);
        EXPECT_EQ(dlg.messages[0].find(L"保存密码失败。\r\n错误代码：0x"), 0u);
    }
}

}  // namespace
