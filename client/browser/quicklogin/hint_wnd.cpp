/*
 * Builds the hint's two options from its skin and turns a click on either into a call on the
 * owning HintMedium; HideHint and the hover-label setters let the owner track which site button
 * the pointer is on and recolour it.
 */
#include "hint_wnd.h"

#include "popups/popup_controls.h"

using namespace DuiLib;

LPCTSTR HintWnd::GetWindowClassName() const {
    return L"HintWnd";
}
CDuiString HintWnd::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString HintWnd::GetSkinFile() {
    return L"AppSkin_HintWnd.xml";
}

LRESULT HintWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void HintWnd::InitWindow() {
    // One delegate serves both options; OnOptionNotify tells them apart by the sender.
    auto handler = MakeDelegate(this, &HintWnd::OnOptionNotify);
    m_pDelete = static_cast<COptionUI*>(popups::WireButton(m_PaintManager, L"opt_del", handler));
    m_pEdit = static_cast<COptionUI*>(popups::WireButton(m_PaintManager, L"opt_edit", handler));
}

void HintWnd::ResetHoverLabel(DWORD color, bool forget) {
    if (m_pHoverLabel) m_pHoverLabel->SetTextColor(color);
    if (forget) m_pHoverLabel = nullptr;
}

void HintWnd::UnselectOptions() {
    if (m_pDelete) m_pDelete->Selected(false);
    if (m_pEdit) m_pEdit->Selected(false);
}

void HintWnd::HideHint() {
    ShowWnd(false);
    // Only a label tagged "special" is given the normal colour and dropped; any other label stays
    // hot-coloured and remembered.
    if (m_pHoverLabel && m_pHoverLabel->GetUserData() == L"special") ResetHoverLabel(kSiteTextColor, true);
    UnselectOptions();
}

bool HintWnd::OnOptionNotify(void* notification) {
    if (!popups::IsClick(notification)) return true;
    const CControlUI* sender = static_cast<TNotifyUI*>(notification)->pSender;
    // Any click whose sender is not the edit option counts as delete.
    const bool edit = sender && sender == m_pEdit;
    if (m_pHoverLabel) m_pHoverLabel->SetTextColor(kSiteHotTextColor);
    if (m_pMedium) {
        if (edit) {
            m_pMedium->OnHintEdit();
        } else {
            m_pMedium->OnHintDelete();
        }
    }
    if (m_pHoverLabel) m_pHoverLabel->SetTextColor(kSiteHotTextColor);
    return true;
}
