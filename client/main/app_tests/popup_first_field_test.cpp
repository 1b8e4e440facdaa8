// Popups opened as a click opens them take typing at once: the keys a person types before any click
// land in the window's first field.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "backup_windows.h"
#include "backup_windows_fixture.h"
#include "fast_register_wnd.h"
#include "pin_windows.h"
#include "product_popups.h"

namespace {

using backup_test::WhenShown;

using FirstField = backup_test::WindowsTest;

TEST_F(FirstField, PopupsTakeTypingInTheirFirstFieldAsTheyOpen) {
    AddToken();
    OpenToken(0);
    DeviceContext& device = DeviceContext::Instance();
    int backupResult = 0;
    std::wstring backupName, backupNote;
    const struct {
        const wchar_t* cls;
        const wchar_t* field;
        std::function<std::unique_ptr<BasicWindow>()> make;
    } rows[] = {
        {L"PopupMsg_UIFastRegister", L"edit_account",
         [&] { return std::make_unique<UIFastRegister>(device); }},
        {L"PopupMsg_UIRegisterStep2", L"edit_account",
         [&] { return std::make_unique<UIRegisterStep2>(device); }},
        {L"PopupMsg_UINewBackupWnd", L"edit_backupName",
         [&] { return std::make_unique<UINewBackupWnd>(&backupResult, &backupName, &backupNote, nullptr); }},
        {L"PopupMsg_UIModifyPinWnd", L"edit_pwd", [&] { return std::make_unique<UIModifyPinWnd>(device); }},
    };
    for (const auto& row : rows) {
        std::unique_ptr<BasicWindow> window = row.make();
        std::wstring typed;
        bool shown = false;
        WhenShown(row.cls, [&](DuiLib::CPaintManagerUI& pm, HWND hwnd) {
            shown = true;
            // The keys go where the keyboard is now, as a person's would right after the click.
            for (UINT vk : {UINT('1'), UINT('2'), UINT('3')}) nqx::test::PostKey(vk);
            duitest::Pump(200);
            typed = duitest::Text(duitest::Find(pm, row.field));
            ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        });
        RunPopup(*window, owner_.get());
        EXPECT_TRUE(shown) << row.cls;
        EXPECT_EQ(typed, L"123") << row.cls;
    }
}

}  // namespace
