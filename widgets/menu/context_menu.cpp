/*
 * Implements pop-up menus on DuiLib: CMenuUI is a list that takes only menu elements, and
 * CMenuElementUI is a row whose menu-element children form its sub-menu. A CMenuWnd shows a menu
 * either from a skin (top level) or, for a row, by borrowing the row's sub-items into a fresh
 * CMenuUI and giving them back when its window is destroyed. Every open menu registers with
 * s_context_menu_observer; an "item chosen" broadcast closes them all, while "close below" closes
 * only those owned, directly or further up, by a given window. Each CMenuWnd runs its own message
 * loop inside Init and deletes itself after its final message, waiting while one of its handlers
 * is still running.
 */
#include "menu/context_menu.h"

#include <algorithm>
#include <memory>

#include "win/handles.h"

namespace DuiLib {

namespace {

// Interface name by which items are recognised, and the skin tag the builder callback maps to
// CMenuElementUI.
constexpr wchar_t kMenuElement[] = L"MenuElement";
// A tool window stays off the taskbar; topmost keeps the menu above the window it opens from.
constexpr DWORD kMenuExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
// Private message a menu posts to itself after losing focus, to check again once the focus has
// settled.
constexpr UINT kCheckFocusMessage = WM_APP + 0x3A1;

bool IsMenuElement(CControlUI* control) {
    return control && control->GetInterface(kMenuElement) != nullptr;
}

void Broadcast(WPARAM what, HWND hWnd, const CDuiString& name) {
    ContextMenuParam param;
    param.wParam = what;
    param.hWnd = hWnd;
    param.name = name;
    s_context_menu_observer.RBroadcast(param);
}

// The open menus in the order they joined the broadcaster.
std::vector<CMenuWnd*> OpenMenus() {
    // Receivers that are not menus are skipped by the dynamic_cast.
    std::vector<CMenuWnd*> menus;
    ContextMenuObserver::Iterator it(s_context_menu_observer);
    while (auto* receiver = it.next()) {
        if (auto* menu = dynamic_cast<CMenuWnd*>(receiver)) menus.push_back(menu);
    }
    return menus;
}

// The menu's loop: runs until the window is gone. The owner stays enabled (a menu closes when the
// focus leaves it, so clicking elsewhere must reach the other window). Nothing of the object is
// touched here: it deletes itself when its window goes.
void RunMenuLoop(HWND self) {
    ::ShowWindow(self, SW_SHOWNORMAL);
    MSG msg = {};
    // The loop ends when this window is destroyed, even if other windows still run.
    while (::IsWindow(self)) {
        BOOL got = ::GetMessageW(&msg, NULL, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT is posted again so that the loop this one runs inside also sees it and ends.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // DuiLib's own translation gets each message first; only messages it does not take go
        // through the system.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

}  // namespace

// ---- CMenuUI ---------------------------------------------------------------------------------

CMenuUI::CMenuUI() {
    // A menu shows no column header.
    if (CListHeaderUI* header = GetHeader()) header->SetVisible(false);
}

LPCTSTR CMenuUI::GetClass() const {
    return L"MenuUI";
}

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
    // Case-insensitive, as the base class compares interface names.
    if (_wcsicmp(pstrName, L"Menu") == 0) return this;
    return CListUI::GetInterface(pstrName);
}

bool CMenuUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CMenuUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!IsMenuElement(pControl)) {
        delete pControl;  // the container owns what it is given, taken or not
        return false;
    }
    // Nested menu elements of the added row are hidden from layout; they show only in the row's
    // sub-menu window.
    auto* item = static_cast<CContainerUI*>(pControl->GetInterface(L"IContainer"));
    for (int i = 0; item && i < item->GetCount(); ++i) {
        if (IsMenuElement(item->GetItemAt(i))) item->GetItemAt(i)->SetInternVisible(false);
    }
    return CListUI::AddAt(pControl, iIndex);
}

int CMenuUI::GetItemIndex(CControlUI* pControl) const {
    // -1 for anything that is not a menu element, as if it were not in the list.
    return IsMenuElement(pControl) ? CListUI::GetItemIndex(pControl) : -1;
}

bool CMenuUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    // A control that is not a menu element is refused but, unlike in AddAt, not deleted.
    return IsMenuElement(pControl) && CListUI::Remove(pControl, bDoNotDestroy);
}

// Width of the widest visible item, height the sum: rows 80×25 and 120×25 give 120×50.
SIZE CMenuUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = {0, 0};
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (!item->IsVisible()) continue;
        SIZE one = item->EstimateSize(szAvailable);
        sz.cx = std::max(sz.cx, one.cx);
        sz.cy += one.cy;
    }
    return sz;
}

// ---- CMenuElementUI --------------------------------------------------------------------------

CMenuElementUI::CMenuElementUI() : m_pWindow(nullptr) {
    // Default row height; EstimateSize uses it whenever it is non-zero.
    m_cxyFixed.cy = 25;
    // Children get no mouse input, so the row itself receives hover and clicks.
    m_bMouseChildEnabled = false;
}

LPCTSTR CMenuElementUI::GetClass() const {
    return L"MenuElementUI";
}

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
    if (_wcsicmp(pstrName, kMenuElement) == 0) return this;
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CMenuElementUI::HasSubItems() {
    for (int i = 0; i < GetCount(); ++i) {
        if (IsMenuElement(GetItemAt(i))) return true;
    }
    return false;
}

void CMenuElementUI::ShowSubItems() {
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!IsMenuElement(child)) continue;
        child->SetVisible(true);
        // Both flags are set because AddAt cleared the internal visibility when the row was added.
        child->SetInternVisible(true);
    }
}

// NULL while the row is not attached to a paint manager.
HWND CMenuElementUI::PaintWindow() const {
    return m_pManager ? m_pManager->GetPaintWindow() : NULL;
}

void CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    DrawItemText(hDC, m_rcItem);
    PaintBorder(hDC);
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        // Sub-items are skipped: they are drawn in the sub-menu's window instead.
        if (!IsMenuElement(child) && child->IsVisible()) child->DoPaint(hDC, rcPaint);
    }
}

namespace {

// Selected overrides hot, and disabled overrides both, even when its colour is 0.
DWORD ItemTextColor(const TListInfoUI* info, bool hot, bool selected, bool enabled) {
    DWORD color = info->dwTextColor;
    if (hot && info->dwHotTextColor) color = info->dwHotTextColor;
    if (selected && info->dwSelectedTextColor) color = info->dwSelectedTextColor;
    if (!enabled) color = info->dwDisabledTextColor;
    return color;
}

// Draws or (with DT_CALCRECT) measures a line of the item's text in the list's font.
void ItemText(HDC hDC, CPaintManagerUI* pm, const TListInfoUI* info, RECT& rc, const CDuiString& text,
              DWORD color, UINT extraStyle) {
    // Without a font the DC keeps the one it has selected.
    HFONT font = pm ? pm->GetFont(info->nFont) : NULL;
    HGDIOBJ old = font ? ::SelectObject(hDC, font) : NULL;
    ::SetBkMode(hDC, TRANSPARENT);
    ::SetTextColor(hDC, RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
    ::DrawTextW(hDC, text.GetData(), -1, &rc, info->uTextStyle | extraStyle);
    if (old) ::SelectObject(hDC, old);
}

}  // namespace

void CMenuElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
    CListUI* owner = GetOwner();
    if (m_sText.IsEmpty() || !owner) return;
    const TListInfoUI* info = owner->GetListInfo();
    DWORD color = ItemTextColor(info, false, IsSelected(), IsEnabled());
    // A colour of 0 means none was set, so the manager's default text colour is used.
    if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
    RECT rc = rcItem;
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    ItemText(hDC, m_pManager, info, rc, m_sText, color, DT_SINGLELINE);
}

SIZE CMenuElementUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = {0, 0};
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible()) continue;
        SIZE one = child->EstimateSize(szAvailable);
        sz.cy += one.cy;
        sz.cx = std::max(sz.cx, one.cx);
    }
    CListUI* owner = GetOwner();
    // Text is measured only when no visible child gives a height; width is text width plus padding
    // plus 20, e.g. 60 + 10 + 10 + 20 = 100.
    if (sz.cy == 0 && owner) {
        const TListInfoUI* info = owner->GetListInfo();
        const RECT pad = info->rcTextPadding;
        // A height of 9999 leaves the measurement unbounded downwards.
        RECT rc = {0, 0, std::max<LONG>(szAvailable.cx, m_cxyFixed.cx) - pad.left - pad.right, 9999};
        const nqx::win::WindowDc screen(NULL);
        ItemText(screen.get(), m_pManager, info, rc, m_sText, info->dwTextColor, DT_SINGLELINE | DT_CALCRECT);
        sz.cx = rc.right - rc.left + pad.left + pad.right + 20;
        sz.cy = rc.bottom - rc.top + pad.top + pad.bottom;
    }
    // With the default fixed height of 25, the height is always 25 unless the skin sets it to 0.
    if (m_cxyFixed.cy != 0) sz.cy = m_cxyFixed.cy;
    return sz;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_MOUSEENTER) {
        CListContainerElementUI::DoEvent(event);
        // A sub-menu from this row is already open; nothing more to do.
        if (m_pWindow) return;
        if (HasSubItems()) {
            ShowSubItems();
            if (CListUI* owner = GetOwner()) owner->SelectItem(GetIndex(), true);
            CreateMenuWnd();
        } else {
            // Closes sub-menus opened from this menu's window, such as a sibling row's.
            Broadcast(kContextMenuCloseBelow, PaintWindow(), CDuiString());
            if (CListUI* owner = GetOwner()) owner->SelectItem(GetIndex(), true);
        }
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN || (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN)) {
        // Disabled rows neither open sub-menus nor report a choice.
        if (!IsEnabled()) return;
        CListContainerElementUI::DoEvent(event);
        if (m_pWindow) return;
        if (HasSubItems()) {
            ShowSubItems();
            CreateMenuWnd();
        } else {
            // Every open menu closes on this broadcast; the row's name lets other receivers tell
            // which item was chosen.
            Broadcast(kContextMenuItemChosen, PaintWindow(), GetName());
        }
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

// The keyboard's choice names the item as a click does, so that receivers can act on it.
bool CMenuElementUI::Activate() {
    // The item must be selected after the base activation for a choice to count.
    if (!CListContainerElementUI::Activate() || !IsSelected()) return false;
    if (m_pWindow) return true;
    if (HasSubItems()) {
        ShowSubItems();
        CreateMenuWnd();
        return true;
    }
    Broadcast(kContextMenuItemChosen, PaintWindow(), GetName());
    return true;
}

void CMenuElementUI::CreateMenuWnd() {
    if (m_pWindow) return;
    HWND paint = PaintWindow();
    // m_pWindow is set first, so a hover arriving while the sub-menu is created returns at the
    // check in DoEvent.
    m_pWindow = new CMenuWnd(paint);
    // The new menu joins the broadcaster only in Init, so this closes other sub-menus of this
    // window but not the one being made.
    Broadcast(kContextMenuCloseBelow, paint, CDuiString());
    // Returns only after the sub-menu's window is gone; by then OnFinalMessage has reset
    // m_pWindow.
    m_pWindow->Init(this, nullptr, L"", L"", L"", POINT{0, 0});
}

CMenuWnd* CMenuElementUI::GetMenuWnd() const {
    return m_pWindow;
}

// ---- CMenuBuilderCallback --------------------------------------------------------------------

CControlUI* CMenuBuilderCallback::CreateControl(LPCTSTR pstrClass) {
    if (_wcsicmp(pstrClass, L"Menu") == 0) return new CMenuUI;
    if (_wcsicmp(pstrClass, kMenuElement) == 0) return new CMenuElementUI;
    // Null lets the builder make its standard controls.
    return nullptr;
}

// ---- CMenuWnd --------------------------------------------------------------------------------

CMenuWnd::CMenuWnd(HWND hParent)
    : m_hParent(hParent),
      m_BasedPoint{0, 0},
      m_uXmlId(0),
      m_pOwner(nullptr),
      m_pLayout(nullptr),
      m_pControl(nullptr) {}

CMenuWnd::~CMenuWnd() = default;

LPCTSTR CMenuWnd::GetWindowClassName() const {
    return L"MenuWnd";
}

CPaintManagerUI* CMenuWnd::GetManager() {
    return &m_pm;
}

CMenuWnd* CMenuWnd::FromWindow(HWND hWnd) {
    if (!hWnd) return nullptr;
    // Linear search over the open menus; NULL or a window that is not a menu gives nullptr.
    for (CMenuWnd* menu : OpenMenus()) {
        if (menu->GetHWND() == hWnd) return menu;
    }
    return nullptr;
}

void CMenuWnd::SetInvalidIndex(LPCTSTR name) {
    // Names are applied in OnCreate, which runs during Init's Create, so they must be added before
    // Init.
    m_disabledNames.emplace_back(name ? name : L"");
}

void CMenuWnd::Init(CMenuElementUI* pOwner, CControlUI* pControl, STRINGorID xmlKept, STRINGorID xml,
                    LPCTSTR pSkinType, POINT point) {
    m_BasedPoint = point;
    m_pOwner = pOwner;
    m_pLayout = nullptr;
    m_pControl = pControl;
    if (pSkinType) m_sType = pSkinType;
    // The texts are copied: the caller's may not outlive the menu.
    if (IS_INTRESOURCE(xml.m_lpstr))
        m_uXmlId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(xml.m_lpstr));
    else if (xml.m_lpstr)
        m_sXml = xml.m_lpstr;
    // Only a text form is kept; a resource id here is dropped.
    if (xmlKept.m_lpstr && !IS_INTRESOURCE(xmlKept.m_lpstr)) m_sXmlKept = xmlKept.m_lpstr;

    // Joins before its window exists so that broadcasts and FromWindow see it from creation on.
    s_context_menu_observer.AddReceiver(this);
    // A sub-menu is owned by the menu it opens from; GetParent of a pop-up returns that owner,
    // which is what Receive walks.
    HWND owner = m_pOwner ? m_pOwner->PaintWindow() : m_hParent;
    HWND self = Create(owner, NULL, WS_POPUP, kMenuExStyle, RECT{0, 0, 0, 0}, NULL);
    // A failed Create gives no WM_NCDESTROY, so OnFinalMessage never runs and cleanup happens
    // here.
    if (!self) {
        // No window, so no final message: leave and go now.
        if (m_pOwner) m_pOwner->m_pWindow = nullptr;
        RemoveObserver();
        delete this;
        return;
    }
    // The last owner in the chain, whose caption is shown active again once the menu is gone.
    HWND top = self;
    while (HWND up = ::GetParent(top)) top = up;
    ::SetWindowTextW(self, L"AppSkin_FloatWndMgr");
    // After this the object may be deleted; only the locals self and top are used.
    RunMenuLoop(self);
    if (::IsWindow(top)) ::SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

// Runs inside Create, before Init's loop starts.
LRESULT CMenuWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_pOwner)
        CreateSubMenu();
    else
        CreateTopLevel();
    for (const CDuiString& name : m_disabledNames) {
        if (CControlUI* control = m_pm.FindControl(name)) control->SetEnabled(false);
    }
    // The keyboard works in the menu from the start.
    if (CControlUI* root = m_pm.GetRoot()) m_pm.SetFocus(root);
    return 0;
}

void CMenuWnd::CreateTopLevel() {
    m_pm.Init(m_hWnd);
    CDialogBuilder builder;
    CMenuBuilderCallback callback;
    // A resource id takes precedence over skin text.
    STRINGorID xml = m_uXmlId ? STRINGorID(m_uXmlId) : STRINGorID(m_sXml.GetData());
    CControlUI* root = builder.Create(xml, m_sType.IsEmpty() ? nullptr : m_sType.GetData(), &callback, &m_pm);
    if (!root) {
        // A skin that cannot be read gives no menu rather than an empty window that holds the focus.
        ::OutputDebugStringW(builder.GetLastErrorMessage());
        Close(0);
        return;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);

    // The work area of the monitor the menu is opened on, not of the window's first place.
    RECT work = WorkAreaAt(m_BasedPoint);
    // The menu's size is estimated from the whole work area as the space available.
    SIZE size = root->EstimateSize({work.right - work.left, work.bottom - work.top});
    m_pm.SetInitSize(size.cx, size.cy);
    RECT rc = PlaceMenuAtPoint(m_BasedPoint, size, work);
    ::SetForegroundWindow(m_hWnd);
    ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_SHOWWINDOW);
}

void CMenuWnd::CreateSubMenu() {
    LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    // The caption is removed and SWP_FRAMECHANGED below makes the new style take effect.
    style &= ~WS_CAPTION;
    style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    ::SetWindowPos(m_hWnd, NULL, client.left, client.top, client.right - client.left,
                   client.bottom - client.top, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);

    m_pm.Init(m_hWnd);
    auto layout = std::make_unique<CMenuUI>();
    layout->SetManager(&m_pm, nullptr, true);
    CPaintManagerUI* ownerPm = m_pOwner->GetManager();
    if (ownerPm) {
        // The owner skin's default "Menu" attributes make the sub-menu look like the menu it opens
        // from.
        if (LPCTSTR defaults = ownerPm->GetDefaultAttributeList(L"Menu"))
            layout->ApplyAttributeList(defaults);
    }
    // Set after the defaults, so these override them.
    layout->SetBkColor(0xFFFFFFFF);
    layout->SetBorderColor(0xFF85E4FF);
    layout->SetBorderSize(0);
    layout->GetList()->EnableScrollBar(true);

    // The sub-items move into this menu for as long as it is open.
    for (int i = 0; i < m_pOwner->GetCount();) {
        CControlUI* child = m_pOwner->GetItemAt(i);
        if (!IsMenuElement(child)) {
            ++i;
            continue;
        }
        m_borrowed.emplace_back(i + static_cast<int>(m_borrowed.size()), child);
        m_pOwner->Remove(child, true);
        layout->Add(child);
    }
    // The pointer is kept before ownership passes to the paint manager.
    m_pLayout = layout.get();
    m_pm.AttachDialog(layout.release());
    m_pm.AddNotifier(this);

    HWND ownerWnd = m_pOwner->PaintWindow();
    RECT work = WorkAreaOf(ownerWnd);
    SIZE avail = {work.right - work.left, work.bottom - work.top};
    SIZE size = {0, 0};
    for (const auto& entry : m_borrowed) {
        SIZE one = entry.second->EstimateSize(avail);
        size.cx = std::max(size.cx, one.cx);
        size.cy += one.cy;
    }
    // 4 pixels more each way than the rows need.
    size.cx += 4;
    size.cy += 4;

    RECT item = m_pOwner->GetPos();
    // The owning row's rectangle, turned into screen coordinates.
    POINT topLeft = {item.left, item.top}, bottomRight = {item.right, item.bottom};
    ::ClientToScreen(ownerWnd, &topLeft);
    ::ClientToScreen(ownerWnd, &bottomRight);
    item = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    RECT owner = {};
    ::GetWindowRect(ownerWnd, &owner);

    std::vector<RECT> open;
    int ownerIndex = -1;
    // Other open menus in broadcaster order; ownerIndex is the owning menu's place in that list,
    // or -1.
    for (CMenuWnd* menu : OpenMenus()) {
        if (menu == this || !::IsWindow(menu->GetHWND())) continue;
        if (menu->GetHWND() == ownerWnd) ownerIndex = static_cast<int>(open.size());
        RECT rc = {};
        ::GetWindowRect(menu->GetHWND(), &rc);
        open.push_back(rc);
    }
    RECT rc = PlaceSubMenu(item, owner, open, ownerIndex, size, work);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOREDRAW | SWP_NOACTIVATE);
}

void CMenuWnd::ReturnSubItems() {
    if (!m_pOwner || !m_pLayout) return;
    CListUI* ownerList = m_pOwner->GetOwner();
    // Entries are in ascending original index, so each row lands where it was: A, B become A, S1,
    // B, S2; std::min keeps an index past the end valid.
    for (const auto& [index, child] : m_borrowed) {
        m_pLayout->Remove(child, true);
        m_pOwner->AddAt(child, std::min(index, m_pOwner->GetCount()));
        // Rows are given back to the owner's list, since the sub-menu's layout owned them while
        // borrowed.
        if (auto* row = static_cast<IListItemUI*>(child->GetInterface(L"ListItem"))) row->SetOwner(ownerList);
        child->SetVisible(false);
        child->SetInternVisible(false);
    }
    m_borrowed.clear();
}

// A sub-menu runs its loop inside a handler of the menu it opens from (a hover, a click, a key),
// and every menu may close while it runs (an item chosen, the focus gone elsewhere): the menu
// whose handler is below must outlive it, with the item and the paint manager that handler is
// still in.
LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Counts handlers of this menu on the stack, including nested sub-menu loops run from them.
    ++m_handling;
    const LRESULT lRes = Handle(uMsg, wParam, lParam);
    // Deletion waits until the outermost handler of this menu has unwound.
    if (--m_handling == 0 && m_finalPending) delete this;
    return lRes;
}

LRESULT CMenuWnd::Handle(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CONTEXTMENU:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            // Right-clicks are swallowed, reaching neither DuiLib nor the default handling.
            return 0;
        case WM_KEYDOWN:
            // Escape closes only this menu; menus it opened from stay open.
            if (wParam == VK_ESCAPE) Close(1);
            break;
        case kCheckFocusMessage:
            // Focus outside every menu closes all of them via an empty-named "chosen" broadcast.
            if (!FromWindow(::GetFocus())) Broadcast(kContextMenuItemChosen, m_hWnd, CDuiString());
            return 0;
        case WM_DESTROY:
            // The sub-items go home while the owner's list and this menu's controls are whole.
            ReturnSubItems();
            break;
        default:
            break;
    }
    // The paint manager sees each message first; the base window gets what it does not handle.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (wParam == VK_ESCAPE) Close(1);
    return 0;
}

// The focus may pass through another window for a moment while a sub-menu goes (the system
// activates its owner's owner before the menu above takes it back), so the menus close only when the
// focus is still outside them once that has settled.
LRESULT CMenuWnd::OnKillFocus(UINT, WPARAM wParam, LPARAM, BOOL&) {
    // Focus moving to another of the menus closes nothing.
    if (FromWindow(reinterpret_cast<HWND>(wParam))) return 0;
    ::PostMessageW(m_hWnd, kCheckFocusMessage, 0, 0);
    return 0;
}

LRESULT CMenuWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_pOwner) {
        if (CPaintManagerUI* ownerPm = m_pOwner->GetManager()) {
            m_pOwner->SetPos(m_pOwner->GetPos());
            // The owning row takes the focus back in the menu above.
            ownerPm->SetFocus(m_pOwner);
            // The menu above takes the activation and the keyboard back before this one goes, so
            // that its going hands them to no other window (which would close every menu).
            HWND up = ownerPm->GetPaintWindow();
            if (::IsWindow(up)) {
                ::SetForegroundWindow(up);
                ::SetFocus(up);
            }
        }
    }
    return 0;
}

void CMenuWnd::OnFinalMessage(HWND) {
    if (m_pOwner) {
        // Cleared so the row can open a sub-menu again.
        m_pOwner->m_pWindow = nullptr;
        m_pOwner->Invalidate();
        // The menu above takes the keyboard back from whatever window the system activated.
        HWND up = m_pOwner->PaintWindow();
        if (::IsWindow(up)) {
            ::SetForegroundWindow(up);
            ::SetFocus(up);
        }
    }
    RemoveObserver();
    // A handler of this menu is still on the stack; HandleMessage deletes it when the count
    // returns to 0.
    if (m_handling > 0)
        m_finalPending = true;  // deleted when that handler returns
    else
        delete this;
}

int CMenuWnd::Receive(ContextMenuParam param) {
    switch (param.wParam) {
        case kContextMenuItemChosen:
            Close(1);
            break;
        case kContextMenuCloseBelow: {
            // Closes when the given window is among this menu's owners: a broadcast with the top
            // menu's window closes every sub-menu below it.
            for (HWND up = ::GetParent(m_hWnd); up; up = ::GetParent(up)) {
                if (up == param.hWnd) {
                    Close(1);
                    break;
                }
            }
            break;
        }
        default:
            break;
    }
    // Always 1, whatever the message.
    return 1;
}

void CMenuWnd::Notify(TNotifyUI& msg) {
    // Each menu-select notification shows the sender's text in a message box.
    if (msg.sType == DUI_MSGTYPE_MENUSELECT) {
        CDuiString text = msg.pSender ? msg.pSender->GetText() : CDuiString();
        ::MessageBoxW(NULL, text.GetData(), L"提示:", MB_OK);
    }
}

}  // namespace DuiLib
