/*
 * Builds the side panel's delete confirmation from its skin and routes all three of its buttons
 * through OnButton, which writes the answer and closes the window. The one-button helpers that
 * follow act on any BasicWindow. They do nothing for a null box, and Close also does nothing for a
 * window already gone.
 */
#include "ui_msgbox_float.h"

#include "panel_controls.h"

using namespace DuiLib;

LPCTSTR UIMsgBoxFloat::GetWindowClassName() const {
    return L"PopupMsg_UIMsgbox";
}
UIMsgBoxFloat::~UIMsgBoxFloat() = default;
CDuiString UIMsgBoxFloat::GetSkinFolder() {
    return panel::kSkinFolder;
}
CDuiString UIMsgBoxFloat::GetSkinFile() {
    return L"AppSkin_DelWndFloat.xml";
}

void UIMsgBoxFloat::InitWindow() {
    EnableShadowWin(10, true);
    m_pTitle = panel::Find(m_PaintManager, L"l_title", false);
    m_pRow1 = panel::Find(m_PaintManager, L"l_row1Info", false);
    m_pRow2 = panel::Find(m_PaintManager, L"l_row2Info", false);
    for (const wchar_t* name : {L"btn_cancel", L"btn_delete", L"btn_close"})
        panel::Wire(m_PaintManager, name, MakeDelegate(this, &UIMsgBoxFloat::OnButton));
}

// The "AppSkin_" prefix in this title is what IsOwnWindowForeground tests for.
void UIMsgBoxFloat::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_DelWndFloat");
}

void UIMsgBoxFloat::SetMessage(const std::wstring& row1, const std::wstring& row2) {
    // Both rows must have been found in the skin, or neither is changed.
    if (!m_pRow1 || !m_pRow2) return;
    panel::SetText(m_pRow1, row1);
    panel::SetText(m_pRow2, row2);
}

void UIMsgBoxFloat::SetTitleSite(const std::wstring& site) {
    m_site = site;
    // Appends to the title's current text, so each call adds another "-site".
    if (m_pTitle) panel::SetText(m_pTitle, panel::TextOf(m_pTitle) + L"-" + site);
}

void UIMsgBoxFloat::SetPageUrl(const std::wstring& url) {
    m_pageUrl = url;
}

void UIMsgBoxFloat::SetResultTarget(int* result) {
    m_pResult = result;
}

bool UIMsgBoxFloat::OnButton(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (!msg) return true;
    const std::wstring name = panel::NameOf(*msg);
    int answer = 0;
    // Clicks on any other control leave the window open and the result untouched.
    if (name == L"btn_delete")
        answer = 1;
    else if (name == L"btn_cancel" || name == L"btn_close")
        answer = -1;
    else
        return true;
    // Without a target the answer is dropped, but the window still closes.
    if (m_pResult) *m_pResult = answer;
    Close(1);
    return true;
}

namespace UIMsgBoxFloatOneBtn {

// On its own thread the window is destroyed at once (a modal loop running for it then ends); from
// another thread WM_CLOSE is posted, whose default handling destroys it on the thread that owns it.
void Close(BasicWindow* box) {
    if (!box) return;
    HWND window = box->GetHWND();
    if (!::IsWindow(window)) return;
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
        ::DestroyWindow(window);
    else
        ::PostMessageW(window, WM_CLOSE, 1, 0);
}

void HideButtons(BasicWindow* box) {
    if (!box) return;
    CPaintManagerUI* pm = box->GetPaintManagerUI();
    if (!pm) return;
    panel::SetVisible(pm->FindControl(L"btn_OK"), false);
    panel::SetVisible(pm->FindControl(L"btn_close"), false);
}

}  // namespace UIMsgBoxFloatOneBtn
