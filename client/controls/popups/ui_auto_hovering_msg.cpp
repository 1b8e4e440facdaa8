#include "ui_auto_hovering_msg.h"

#include "popup_controls.h"

using namespace DuiLib;

UIAutoHoveringMsg::UIAutoHoveringMsg()
    : SkinnedWindow(L"PopupMsg_UIAutoHoveringMsg", L"AppSkin_UIAutoHoveringMsgWnd.xml") {}

void UIAutoHoveringMsg::InitWindow() {
    EnableShadowWin(5, true);
    m_pText = popups::FindControl(m_PaintManager, L"l_text");
    popups::SetControlText(m_pText, m_strHintText);
}

void UIAutoHoveringMsg::SetHintText(const std::wstring& text) {
    m_strHintText = text;
    popups::SetControlText(m_pText, m_strHintText);
}

LRESULT UIAutoHoveringMsg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The hint is closed by a WM_CLOSE sent from another thread. A sent message does not wake the
    // modal loop's GetMessage, which would then wait for some unrelated message before it sees the
    // window gone: post it an empty one.
    if (uMsg == WM_NCDESTROY) ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
