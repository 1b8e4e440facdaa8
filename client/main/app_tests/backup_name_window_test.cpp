// The name window of a backup made by hand, typed into as a person would: what its two counters
// count, and what the fields keep.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "backup_windows.h"
#include "backup_windows_fixture.h"

namespace {

using backup_test::WhenShown;
using DuiLib::CEditUI;
using DuiLib::CPaintManagerUI;

class NameWindowTest : public backup_test::WindowsTest {};

// Both counters count characters after every change against what the field keeps: 16 for the
// name (a Chinese character is one, not its two ANSI bytes), 512 for the note.
TEST_F(NameWindowTest, CountersCountCharactersAfterEveryChange) {
    int result = -1;
    std::wstring name, note;
    WhenShown(L"PopupMsg_UINewBackupWnd", [](CPaintManagerUI& pm, HWND) {
        auto* nameEdit = duitest::Find<CEditUI>(pm, L"edit_backupName");
        auto* noteEdit = duitest::Find<CEditUI>(pm, L"REdit_backupNote");
        ASSERT_TRUE(nameEdit && noteEdit);
        const struct {
            CEditUI* edit;
            std::wstring typed;
            const wchar_t* counter;
            const wchar_t* shown;
        } steps[] = {
            {nameEdit, L"周末", L"l_nameNo", L"2/16"},
            {nameEdit, L"ab", L"l_nameNo", L"4/16"},
            {nameEdit, L"\b", L"l_nameNo", L"3/16"},
            {nameEdit, L"\b\b\b", L"l_nameNo", L"0/16"},
            {nameEdit, L"\b", L"l_nameNo", L"0/16"},  // a key that changes nothing leaves the count
            {nameEdit, L"一二三四五六七八九十一二三四五六七八", L"l_nameNo", L"16/16"},
            {noteEdit, L"备忘", L"l_noteNo", L"2/512"},  // the typed key is counted too
            {noteEdit, L"\b", L"l_noteNo", L"1/512"},
            {noteEdit, std::wstring(600, L'x'), L"l_noteNo", L"512/512"},
        };
        for (const auto& step : steps) {
            EXPECT_TRUE(duitest::Type(pm, step.edit, step.typed));
            EXPECT_EQ(duitest::Text(duitest::Find(pm, step.counter)), step.shown);
        }
        EXPECT_EQ(duitest::Text(nameEdit).size(), 16u);
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, L"btn_start")));
    });
    UINewBackupWnd window(&result, &name, &note, nullptr);
    RunPopup(window, owner_.get());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(name, L"一二三四五六七八九十一二三四五六");
    EXPECT_EQ(note, L"备" + std::wstring(511, L'x'));
}

}  // namespace
