// The box shown while the token waits for the user's key press. It has no button: it polls the
// token every 100 ms, writes each status it reads into the caller's variable and ends with 1 once
// the token answers anything but "still waiting" (confirmed, cancelled, timed out, an error).
// Escape, Enter and Alt+F4 do nothing while it polls: the person answers on the token. Closed any
// other way while the token still waits (the popup sweep when the token goes, its owner's end), it
// abandons the token's wait, so the token is not left waiting for a key press nobody asked for.
//
//   int status = -1;  // stays -1 when the box closed before its first poll
//   auto box = std::make_unique<UIGetResponseMsgbox>(&status, token);
//   box->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
//   box->SetMsg(L"提示", L"请在Norqal上按【ok】键，进行备份");
//   box->CenterWindow();
//   box->ShowModal();
#pragma once

#include <memory>
#include <string>

#include "basic_window.h"
#include "token_response.h"
#include "popups/skinned_window.h"

class UIGetResponseMsgbox : public popups::SkinnedWindow<BasicWindow> {
public:
    static constexpr UINT_PTR kPollTimerId = 1134;
    static constexpr UINT kPollPeriodMs = 100;

    // Polls the given source, which must outlive the window. status is the caller's (may be null).
    UIGetResponseMsgbox(int* status, TokenResponseSource& token);
    ~UIGetResponseMsgbox() override;

    void InitWindow() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // Shows the title and the text and starts polling; call once the window exists.
    void SetMsg(const std::wstring& title, const std::wstring& text);

private:
    void StopPolling();

    TokenResponseSource* m_token;
    int* m_pStatus;
    bool m_bPolling = false;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pInfo = nullptr;
};
