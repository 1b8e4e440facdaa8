/*
 * A one-level popup menu built from a skin whose list "menu_list" takes items added in code. For
 * the skin's "Menu" and "MenuItem" elements, the window creates CMenuUI_ZR and CMenuItemUI_ZR, and
 * every item carries the menu's owner control. When an item is added to a CMenuUI_ZR, it gets a
 * button showing its text. AddItem then resizes the window to fit the item count. An item reports
 * its first button release through m_OnClick. The window closes when it loses focus or gets an
 * item-click notification, and it deletes itself after its final message.
 */
#include "menu/simple_menu.h"

#include <cwchar>

namespace DuiLib {

namespace {
// Every item has this fixed height, and the window height is derived from it: three items give 3 *
// 22 + 6 = 72 pixels.
constexpr int kItemHeight = 22;
constexpr int kMenuWidth = 120;
constexpr int kMenuExtraHeight = 6;
}  // namespace

// ---- CMenuUI_ZR ------------------------------------------------------------------------------

CMenuUI_ZR::~CMenuUI_ZR() = default;

bool CMenuUI_ZR::Add(CControlUI* pControl) {
    // The class name is compared instead of using a checked cast, so only items of this menu get a
    // button; any other control is added without one.
    CMenuItemUI_ZR* item = pControl && std::wcscmp(pControl->GetClass(), L"CMenuItemUI_ZR") == 0
                               ? static_cast<CMenuItemUI_ZR*>(pControl)
                               : nullptr;
    bool added = CListUI::Add(pControl);
    // The button is added only after the list has taken the item, so an item the list refuses gets
    // none.
    if (added && item) item->UpdateButtonShow();
    return added;
}

// ---- CMenuItemUI_ZR --------------------------------------------------------------------------

CMenuItemUI_ZR::CMenuItemUI_ZR(LPCTSTR name, LPCTSTR text, CControlUI* owner)
    : m_sItemName(name ? name : L""),
      m_sItemText(text ? text : L""),
      m_bFired(false),
      m_pOwnerControl(owner) {
    // The name is what GetMenuItem later passes to the paint manager's FindControl.
    SetName(m_sItemName);
    SetFixedHeight(kItemHeight);
}

// The constructor CreateControl uses for skin items: name and text stay empty and no fixed height
// is set.
CMenuItemUI_ZR::CMenuItemUI_ZR(CControlUI* owner) : m_bFired(false), m_pOwnerControl(owner) {}

LPCTSTR CMenuItemUI_ZR::GetClass() const {
    return L"CMenuItemUI_ZR";
}

void CMenuItemUI_ZR::UpdateButtonShow() {
    // The button takes no mouse input, so hit-testing passes over it to the item under it.
    auto* button = new CButtonUI;
    button->SetText(m_sItemText);
    button->SetMouseEnabled(false);
    Add(button);
}

void CMenuItemUI_ZR::DoEvent(TEventUI& event) {
    // m_bFired makes the item report only once in its life; later releases go to the list
    // element's normal handling.
    if (!m_bFired && event.Type == UIEVENT_BUTTONUP) {
        // The copy carries the owner control as sender, so handlers learn which control the menu
        // belongs to, and the caller's event is left unchanged.
        TEventUI copy = event;
        copy.pSender = m_pOwnerControl;
        m_bFired = true;
        m_OnClick(&copy);
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

// ---- CMenuWnd_ZR -----------------------------------------------------------------------------

CMenuWnd_ZR::CMenuWnd_ZR(LPCTSTR skinFile, CControlUI* owner)
    : m_sSkinFile(skinFile ? skinFile : L""), m_pOwnerControl(owner) {}
CMenuWnd_ZR::CMenuWnd_ZR(const CMenuWnd_ZR& other)
    : WindowImplBase(other), m_sSkinFile(other.m_sSkinFile), m_pOwnerControl(other.m_pOwnerControl) {}
CMenuWnd_ZR& CMenuWnd_ZR::operator=(const CMenuWnd_ZR& other) {
    WindowImplBase::operator=(other);
    m_sSkinFile = other.m_sSkinFile;
    m_pOwnerControl = other.m_pOwnerControl;
    return *this;
}
CMenuWnd_ZR::~CMenuWnd_ZR() = default;

LPCTSTR CMenuWnd_ZR::GetWindowClassName() const {
    return L"CMenuWnd_ZR";
}
CDuiString CMenuWnd_ZR::GetSkinFolder() {
    return CDuiString();
}
CDuiString CMenuWnd_ZR::GetSkinFile() {
    // An empty skin file falls back to the library's default menu skin.
    return m_sSkinFile.IsEmpty() ? CDuiString(L"Widgets_MenuBase.xml") : m_sSkinFile;
}

void CMenuWnd_ZR::Init(HWND owner, POINT point) {
    Create(owner, L"MenuWnd", UI_WNDSTYLE_FRAME, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT,
           CW_USEDEFAULT, CW_USEDEFAULT, NULL);
    if (!m_hWnd) return;
    // The point is in the owner's client coordinates; without an owner it is used as screen
    // coordinates unchanged.
    if (owner) ::ClientToScreen(owner, &point);
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // The flip uses the window size at this moment, before AddItem resizes it. Example: on a
    // 1920-pixel screen, a 120-wide menu at x = 1850 would end at 1970, so it opens at x = 1730.
    if (point.x + width > ::GetSystemMetrics(SM_CXSCREEN)) point.x -= width;
    if (point.y + height > ::GetSystemMetrics(SM_CYSCREEN)) point.y -= height;
    ::SetWindowPos(m_hWnd, NULL, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void CMenuWnd_ZR::AddItem(CMenuItemUI_ZR* item) {
    if (!item) return;
    CControlUI* control = m_PaintManager.FindControl(L"menu_list");
    // GetInterface("List") yields null when "menu_list" is not a list, and then every item is
    // refused and deleted.
    auto* list = control ? static_cast<CListUI*>(control->GetInterface(L"List")) : nullptr;
    if (!list) {
        delete item;  // given to the menu, which has nowhere to keep it
        return;
    }
    // Add is virtual, so when the skin's list is a CMenuUI_ZR, the item gets its button here.
    list->Add(item);
    // The skinned window is all client area: its size is the client size asked for.
    ::SetWindowPos(m_hWnd, NULL, 0, 0, kMenuWidth, list->GetCount() * kItemHeight + kMenuExtraHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CControlUI* CMenuWnd_ZR::GetMenuItem(LPCTSTR name) {
    return m_PaintManager.FindControl(name);
}

LRESULT CMenuWnd_ZR::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Focus loss is taken before the base class sees it, so the menu closes whenever focus leaves
    // it, such as on a click elsewhere.
    if (uMsg == WM_KILLFOCUS) {
        BOOL handled = TRUE;
        return OnKillFocus(uMsg, wParam, lParam, handled);
    }
    // WindowImplBase offers the message to the paint manager, then handles what is left.
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd_ZR::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    Close(1);
    bHandled = TRUE;
    return 0;
}

void CMenuWnd_ZR::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK) Close(1);
}

void CMenuWnd_ZR::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The object deletes itself once its window is gone, so it must be made with new and not
    // touched after it closes.
    delete this;
}

CControlUI* CMenuWnd_ZR::CreateControl(LPCTSTR pstrClass) {
    // Class names match without regard to case; any other name returns null.
    if (_wcsicmp(pstrClass, L"Menu") == 0) return new CMenuUI_ZR;
    if (_wcsicmp(pstrClass, L"MenuItem") == 0) return new CMenuItemUI_ZR(m_pOwnerControl);
    return nullptr;
}

}  // namespace DuiLib
