// What the popup tests share: DuiLib reading the skins beside this program, an owner window, and
// a look at every picture a skin names.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic_window.h"
#include "duilib/UIlib.h"
#include "test_driver.h"
#include "win/handles.h"

namespace popups_test {

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        HINSTANCE program = ::GetModuleHandleW(NULL);
        DuiLib::CPaintManagerUI::SetInstance(program);
        DuiLib::CWndShadow::Initialize(program);
        owner_.reset(::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 200, 100, NULL, NULL,
                                       program, NULL));
        ASSERT_TRUE(owner_);
    }

    // Creates the window as the client creates its popups: owned, hidden, sized by its skin.
    void Create(BasicWindow& window) {
        window.CreateWnd(owner_.get(), WND_POS_NONE, APP_MODULE_POPUP);
        ASSERT_TRUE(::IsWindow(window.GetHWND()));
        window.CenterWindow();
    }

    nqx::win::UniqueWindow owner_;
};

// The file of an image description: "name.png" or "file='name.png' source='...'".
inline std::wstring ImageFile(const wchar_t* description) {
    std::wstring d = description ? description : L"";
    size_t at = d.find(L"file='");
    if (at == std::wstring::npos) return d;
    at += 6;
    return d.substr(at, d.find(L'\'', at) - at);
}

// The pictures of the window's skin that cannot be loaded (empty when all of them load).
inline std::vector<std::wstring> MissingPictures(DuiLib::CPaintManagerUI& pm) {
    std::vector<DuiLib::CControlUI*> controls;
    if (pm.GetRoot()) pm.GetRoot()->CollectControls(controls);
    std::vector<std::wstring> missing;
    auto check = [&](const wchar_t* description) {
        std::wstring file = ImageFile(description);
        if (!file.empty() && !pm.GetImage(file.c_str())) missing.push_back(file);
    };
    for (DuiLib::CControlUI* c : controls) {
        check(c->GetBkImage());
        if (auto* button = static_cast<DuiLib::CButtonUI*>(c->GetInterface(L"Button"))) {
            check(button->GetNormalImage());
            check(button->GetHotImage());
            check(button->GetPushedImage());
        }
    }
    return missing;
}

// A screenshot of the test display as a user of the popups sees it. Without a compositor the
// layered shadow windows show as opaque black and Wine stacks them above the popups, so they are
// hidden for the picture and shown again afterwards.
inline std::wstring ScreenshotOfPopups(const std::wstring& name) {
    std::vector<HWND> shadows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND w, LPARAM list) -> BOOL {
            const LONG_PTR ex = ::GetWindowLongPtrW(w, GWL_EXSTYLE);
            if (::IsWindowVisible(w) && (ex & WS_EX_LAYERED) && (ex & WS_EX_TRANSPARENT))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shadows));
    for (HWND w : shadows) ::ShowWindow(w, SW_HIDE);
    duitest::Pump(200);
    std::wstring path = duitest::Screenshot(name);
    for (HWND w : shadows) ::ShowWindow(w, SW_SHOWNA);
    return path;
}

inline std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

}  // namespace popups_test
