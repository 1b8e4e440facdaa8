/*
 * Loads its skin, wires OK and the close option to one handler, and closes with 1 on a click from
 * either.
 */
#include "ui_up_down_tips_wnd.h"

#include "popup_controls.h"

using namespace DuiLib;

UIUpDownTipsWnd::UIUpDownTipsWnd()
    : SkinnedWindow(L"PopupMsg_UIUpDownTipsWnd", L"AppSkin_UpDownTipsWnd.xml") {}

void UIUpDownTipsWnd::InitWindow() {
    EnableShadowWin(5, true);
    // One delegate serves both buttons, since they act alike.
    auto handler = MakeDelegate(this, &UIUpDownTipsWnd::OnButtonNotify);
    m_pOK = popups::WireButton(m_PaintManager, L"btn_ok", handler);
    m_pClose = popups::WireButton(m_PaintManager, L"opt_close", handler);
}

bool UIUpDownTipsWnd::OnButtonNotify(void* notification) {
    if (popups::IsClick(notification)) Close(1);
    return true;
}
