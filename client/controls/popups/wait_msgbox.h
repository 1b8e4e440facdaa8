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

// A skinned window that, while it waits for the token (WaitsForToken), takes the leaving keys
// and drops them: before DuiLib's own Escape (MessageHandler) and before the system close that
// Alt+F4 or the window menu turns into (HandleMessage).
template <class Base>
class KeepsWaitUnderLeavingKeys : public Base {
public:
    using Base::Base;

    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        if (IsLeavingKey(uMsg, wParam) && WaitsForToken()) {
            bHandled = true;
            return 0;
        }
        return Base::MessageHandler(uMsg, wParam, lParam, bHandled);
    }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_SYSCOMMAND && IsLeavingKey(uMsg, wParam) && WaitsForToken()) return 0;
        return Base::HandleMessage(uMsg, wParam, lParam);
    }

protected:
    // A window made for the wait alone waits for as long as it is up.
    virtual bool WaitsForToken() const { return true; }
};

}  // namespace popups

// The client's message box without its buttons, shown while the token works; its creator closes it
// once the work answered.
class WaitMsgbox : public popups::KeepsWaitUnderLeavingKeys<UIMsgbox> {
public:
    void InitWindow() override {
        UIMsgbox::InitWindow();
        for (const wchar_t* name : {L"btn_close", L"btn_OK"})
            if (DuiLib::CControlUI* button = m_PaintManager.FindControl(name)) button->SetVisible(false);
    }
};
