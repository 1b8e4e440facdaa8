#include "ui_up_down_tips_wnd.h"

#include "popup_controls.h"

using namespace DuiLib;

UIUpDownTipsWnd::UIUpDownTipsWnd() = default;

LPCTSTR UIUpDownTipsWnd::GetWindowClassName() const {
    return L"PopupMsg_UIUpDownTipsWnd";
}
CDuiString UIUpDownTipsWnd::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString UIUpDownTipsWnd::GetSkinFile() {
    return L"AppSkin_UpDownTipsWnd.xml";
}

void UIUpDownTipsWnd::InitWindow() {
    EnableShadowWin(5, true);
    auto handler = MakeDelegate(this, &UIUpDownTipsWnd::OnButtonNotify);
    m_pOK = popups::WireButton(m_PaintManager, L"btn_ok", handler);
    m_pClose = popups::WireButton(m_PaintManager, L"opt_close", handler);
}

bool UIUpDownTipsWnd::OnButtonNotify(void* notification) {
    if (popups::IsClick(notification)) Close(1);
    return true;
}
