/*
 * Shows the client's modal popups and closes this process's open ones. Each show creates the
 * window owned by AfxGetModalOwner of the given parent, centres it and runs ShowModal.
 * CloseProductPopups walks the top-level windows with EnumWindows, skips those of other processes,
 * and tests each one and its descendants by class name, or by dialog class and title, counting
 * those it asks to close.
 */
#include "product_popups.h"

#include <windows.h>

#include <cwchar>
#include <memory>

#include "afxwin.h"
#include "basic_window.h"
#include "open_token_response.h"
#include "popups/ui_get_response_msgbox.h"
#include "popups/ui_msgbox.h"

namespace {

struct Closing {
    DWORD process;
    int count = 0;
};

BOOL CALLBACK CloseIfPopup(HWND window, LPARAM param) {
    auto& closing = *reinterpret_cast<Closing*>(param);
    // One more element than the length passed, so the zeroed last one always terminates a text cut
    // at 128 characters.
    wchar_t cls[129] = {}, title[129] = {};
    ::GetClassNameW(window, cls, 128);
    ::GetWindowTextW(window, title, 128);
    // The count 9 is the length of "PopupMsg_", so only that prefix is compared.
    const bool popup = std::wcsncmp(cls, L"PopupMsg_", 9) == 0 ||
                       (std::wcscmp(cls, L"#32770") == 0 && std::wcscmp(title, L"Norqix弹出对话框") == 0);
    // CloseWindow only minimizes; the posted WM_CLOSE is what asks the window to close, later on
    // its own thread, so the count is of requests made.
    if (popup) {
        ::CloseWindow(window);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ++closing.count;
    }
    return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM param) {
    auto& closing = *reinterpret_cast<Closing*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != closing.process) return TRUE;
    // EnumChildWindows also visits grandchildren, so nested popups are found as well.
    CloseIfPopup(window, param);
    ::EnumChildWindows(window, &CloseIfPopup, param);
    return TRUE;
}

}  // namespace

int CloseProductPopups() {
    Closing closing{::GetCurrentProcessId()};
    ::EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&closing));
    return closing.count;
}

UINT RunPopup(BasicWindow& window, HWND owner) {
    window.CreateWnd(AfxGetModalOwner(owner), WND_POS_NONE, APP_MODULE_POPUP);
    window.CenterWindow();
    return window.ShowModal();
}

void PopupUIMsgbox(HWND parent, int kind, const std::wstring& title, const std::wstring& text) {
    auto box = std::make_unique<UIMsgbox>();
    box->CreateWnd(AfxGetModalOwner(parent), WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(kind, title, text);
    box->CenterWindow();
    box->ShowModal();
}

uint32_t ShowGetResponseMsgbox(const DeviceContext& device, const std::wstring& title,
                               const std::wstring& text, HWND parent) {
    // Stays -1 when the box never writes it; the cast then gives 0xFFFFFFFF.
    int status = -1;
    OpenTokenResponse token(device);
    auto box = std::make_unique<UIGetResponseMsgbox>(&status, token);
    box->CreateWnd(AfxGetModalOwner(parent), WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(title, text);
    box->CenterWindow();
    box->ShowModal();
    // The box refers to the local token, so it is destroyed here, before token goes out of scope.
    box.reset();
    return static_cast<uint32_t>(status);
}
