// What a window shown while the token works does with the keys a person leaves windows with, and
// the message box without buttons for that time.
//
//   auto box = std::make_unique<WaitMsgbox>();
//   box->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
//   box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"正在备份中...");
//   box->CenterWindow();
//   box->ShowModal();  // ended by box->Close(1) when the work answers
#pragma once

#include <windows.h>

#include "popups/ui_msgbox.h"

namespace popups {

// Escape, Enter and Alt+F4 (with the system close it turns into). A window that waits for the
// token takes none of them as a way out: its wait ends by the token's answer, its time-out, the
// token's removal (the popup sweep's WM_CLOSE, which is no key) or a button the window offers.
inline bool IsLeavingKey(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            return wParam == VK_ESCAPE || wParam == VK_RETURN;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            return wParam == VK_F4;
        case WM_SYSCOMMAND:
            return (wParam & 0xFFF0) == SC_CLOSE;
        default:
            return false;
    }
}

}  // namespace popups

// The client's message box without its buttons, shown while the token works; its creator closes it
// once the work answered.
class WaitMsgbox : public UIMsgbox {
public:
    void InitWindow() override {
        UIMsgbox::InitWindow();
        for (const wchar_t* name : {L"btn_close", L"btn_OK"})
            if (DuiLib::CControlUI* button = m_PaintManager.FindControl(name)) button->SetVisible(false);
    }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        if (popups::IsLeavingKey(uMsg, wParam)) {
            bHandled = true;
            return 0;
        }
        return UIMsgbox::MessageHandler(uMsg, wParam, lParam, bHandled);
    }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_SYSCOMMAND && popups::IsLeavingKey(uMsg, wParam)) return 0;
        return UIMsgbox::HandleMessage(uMsg, wParam, lParam);
    }
};
