/*
 * Runs a modal wait on the token. SetMsg fills the labels and starts a 100 ms timer. Each tick
 * asks the token source for its status and copies it to the caller's int, and the first status
 * other than TOKEN_STATUS_WAIT_KEY stops the timer and closes the box with 1. m_bPolling is the
 * shared switch: while it is set, Escape, Enter and the system close are swallowed, and a destroy
 * abandons the token's wait.
 */
#include "ui_get_response_msgbox.h"

#include "popup_controls.h"
#include "wait_msgbox.h"

using namespace DuiLib;

UIGetResponseMsgbox::UIGetResponseMsgbox(int* status, TokenResponseSource& token)
    : SkinnedWindow(L"PopupMsg_UIResPonseMsgbox", L"AppSkin_GetResponseMsgBox.xml"),
      m_token(&token),
      m_pStatus(status) {}

UIGetResponseMsgbox::~UIGetResponseMsgbox() = default;

void UIGetResponseMsgbox::InitWindow() {
    EnableShadowWin(5, true);
    m_pTitle = popups::FindControl(m_PaintManager, L"l_title");
    m_pInfo = popups::FindControl(m_PaintManager, L"l_Info");
}

void UIGetResponseMsgbox::SetMsg(const std::wstring& title, const std::wstring& text) {
    popups::SetControlText(m_pTitle, title);
    popups::SetControlText(m_pInfo, text);
    // Polling, and with it the blocking of the leaving keys, starts only when the timer could be
    // set.
    if (::SetTimer(m_hWnd, kPollTimerId, kPollPeriodMs, NULL)) m_bPolling = true;
}

void UIGetResponseMsgbox::StopPolling() {
    ::KillTimer(m_hWnd, kPollTimerId);
    m_bPolling = false;
}

LRESULT UIGetResponseMsgbox::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    if (m_bPolling && popups::IsLeavingKey(uMsg, wParam)) {
        bHandled = true;
        return 0;
    }
    return SkinnedWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT UIGetResponseMsgbox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_SYSCOMMAND && m_bPolling && popups::IsLeavingKey(uMsg, wParam)) return 0;
    if (uMsg == WM_TIMER && wParam == kPollTimerId && m_bPolling) {
        const TOKEN_STATUS status = m_token->GetResponse();
        if (m_pStatus) *m_pStatus = static_cast<int>(status);
        if (status != TOKEN_STATUS_WAIT_KEY) {
            // Stopping before Close clears m_bPolling, so the WM_DESTROY that follows does not
            // call ExitWait on a token that already answered.
            StopPolling();
            Close(1);
            return 0;
        }
    } else if (uMsg == WM_DESTROY && m_bPolling) {
        StopPolling();
        m_token->ExitWait();
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
