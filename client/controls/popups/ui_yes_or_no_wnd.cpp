/*
 * Asks a yes/no question from its skin: all three buttons go to one handler, which tells them
 * apart by control name, writes the answer and closes with 1.
 */
#include "ui_yes_or_no_wnd.h"

#include "popup_controls.h"

using namespace DuiLib;

UIYes_or_NoWnd::UIYes_or_NoWnd(int* answer)
    : SkinnedWindow(L"UIYes_or_NoWnd", L"AppSkin_YesOrNoWnd.xml"), m_pAnswer(answer) {}

void UIYes_or_NoWnd::InitWindow() {
    EnableShadowWin(5, true);
    m_pInfo = popups::FindControl(m_PaintManager, L"l_Info");
    m_pTitle = popups::FindControl(m_PaintManager, L"l_title");
    auto handler = MakeDelegate(this, &UIYes_or_NoWnd::OnButtonNotify);
    m_pOK = popups::WireButton(m_PaintManager, L"btn_OK", handler);
    m_pClose = popups::WireButton(m_PaintManager, L"btn_close", handler);
    m_pCancel = popups::WireButton(m_PaintManager, L"btn_Cancel", handler);
}

bool UIYes_or_NoWnd::OnButtonNotify(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // A notification without a sender gives an empty name, which matches no button.
    const CControlUI* sender = static_cast<TNotifyUI*>(notification)->pSender;
    const CDuiString name = sender ? sender->GetName() : CDuiString();
    if (m_pAnswer) {
        if (name == L"btn_OK") {
            *m_pAnswer = 1;
        } else if (name == L"btn_close" || name == L"btn_Cancel") {
            *m_pAnswer = 0;
        }
    }
    // Any click closes with 1, even when no answer was written; the answer itself carries the
    // choice.
    Close(1);
    return true;
}
