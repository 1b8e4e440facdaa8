/*
 * Implements the list control, a vertical layout that owns a header strip and a scrolling body,
 * with rows that are either single-text label rows or horizontal container rows. CListUI routes
 * each added control: a header replaces the current header, header items go into the header, and
 * everything else goes into the body. After each insert or removal it renumbers the rows and
 * shifts the selected index. Both row kinds share one event helper: a click selects through the
 * owner, while keys and the wheel are passed back to the list, which moves the selection and
 * scrolls it into view. Rows paint from the owner's TListInfoUI, so a row without an owner falls
 * back to its own background and draws no label text.
 */
#include "duilib/ui_list.h"

#include <cwchar>
#include <memory>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

namespace {

// Mouse and keys of a row, the same for both kinds of row.
template <class Row>
bool RowEvent(Row* row, CPaintManagerUI* pm, TEventUI& event, bool& hot) {
    // Returns true when the event is consumed, so the caller skips its base DoEvent; any other
    // event type returns false. The hot flag belongs to the row and is read later by the paint
    // code.
    CListUI* owner = row->GetOwner();
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_RBUTTONDOWN:
            if (row->IsEnabled() && owner) {
                // Selection goes through the owner so the previous row is deselected and the
                // single selected index stays in the list; this relies on GetIndex matching the
                // body position that Reindex keeps.
                owner->SelectItem(row->GetIndex(), true);
                row->Invalidate();
            }
            return true;
        case UIEVENT_DBLCLICK:
            if (row->IsEnabled()) row->Activate();
            return true;
        case UIEVENT_BUTTONUP:
            // Sends itemclick only if the button is released inside the row, so pressing, dragging
            // out and releasing is not a click; this needs no owner.
            if (row->IsEnabled() && pm && ::PtInRect(&row->GetPos(), event.ptMouse)) {
                pm->SendNotify(row, DUI_MSGTYPE_ITEMCLICK);
            }
            return true;
        case UIEVENT_MOUSEENTER:
            hot = true;
            row->Invalidate();
            return true;
        case UIEVENT_MOUSELEAVE:
            hot = false;
            row->Invalidate();
            return true;
        case UIEVENT_KEYDOWN:
        case UIEVENT_SCROLLWHEEL:
            // Forwards keys and the wheel so arrow navigation and scrolling still work while the
            // mouse or focus is on a row.
            if (owner) owner->DoEvent(event);
            return true;
        // Consumed without effect, so the base class never sees mouse moves over a row.
        case UIEVENT_MOUSEMOVE:
            return true;
        default:
            return false;
    }
}

// Colour priority is selected, then hot, then the row's own colour, then the list default, and
// zero counts as unset at each step. With default info, a row that is both selected and hot gets
// 0xFFCCE4F7 and a row that is only hot gets 0xFFE8F2FB. Without info the row's own colour is
// returned, so selection shows no highlight.
DWORD RowBackColor(const TListInfoUI* info, bool selected, bool hot, DWORD own) {
    if (!info) return own;
    if (selected && info->dwSelectedBkColor) return info->dwSelectedBkColor;
    if (hot && info->dwHotBkColor) return info->dwHotBkColor;
    return own ? own : info->dwBkColor;
}

void RowLine(HDC dc, const TListInfoUI* info, const RECT& rc) {
    // Draws a one-pixel line along the bottom of the row, inside its rect, and nothing while the
    // line colour is zero, which is the default.
    if (!info || !info->dwLineColor) return;
    render::FillColor(dc, {rc.left, rc.bottom - 1, rc.right, rc.bottom}, info->dwLineColor);
}

}  // namespace

// ---- Header ----------------------------------------------------------------------------------

CListHeaderItemUI::CListHeaderItemUI() : m_dwSepColor(0xFFD9DCE0) {
    // Header captions are centred on one line by default; this is set here so skin attributes
    // applied later can still override it.
    m_uTextStyle = DT_VCENTER | DT_SINGLELINE | DT_CENTER;
}
LPCTSTR CListHeaderItemUI::GetClass() const {
    return L"ListHeaderItemUI";
}
LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"ListHeaderItem") == 0 ? this : CLabelUI::GetInterface(pstrName);
}
void CListHeaderItemUI::DoEvent(TEventUI& event) {
    // Sends headerclick only when the button is released inside the item, and then swallows the
    // event so the label base does not handle it too.
    if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && m_pManager && ::PtInRect(&m_rcItem, event.ptMouse)) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK);
        return;
    }
    CLabelUI::DoEvent(event);
}
void CListHeaderItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (std::wcscmp(pstrName, L"sepcolor") == 0)
        m_dwSepColor = render::ParseColor(pstrValue);
    else
        CLabelUI::SetAttribute(pstrName, pstrValue);
}
void CListHeaderItemUI::PaintBorder(HDC hDC) {
    CLabelUI::PaintBorder(hDC);
    // Draws a separator one pixel wide at the right edge, inset 4 px at the top and bottom, after
    // the base border so it sits on top.
    render::FillColor(hDC, {m_rcItem.right - 1, m_rcItem.top + 4, m_rcItem.right, m_rcItem.bottom - 4},
                      m_dwSepColor);
}

LPCTSTR CListHeaderUI::GetClass() const {
    return L"ListHeaderUI";
}
LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"ListHeader") == 0 ? this : CHorizontalLayoutUI::GetInterface(pstrName);
}
SIZE CListHeaderUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = CHorizontalLayoutUI::EstimateSize(szAvailable);
    // Falls back to 26 px when the layout reports no height.
    if (sz.cy == 0) sz.cy = 26;
    return sz;
}

// ---- Body ------------------------------------------------------------------------------------

CListBodyUI::CListBodyUI(CListUI* pOwner) : m_pOwner(pOwner) {}
LPCTSTR CListBodyUI::GetClass() const {
    return L"ListBodyUI";
}
void CListBodyUI::DoEvent(TEventUI& event) {
    // Key presses go to the list so navigation works while the body has focus; other events,
    // including the wheel that scrolls the body, stay with the layout.
    if (event.Type == UIEVENT_KEYDOWN && m_pOwner) {
        m_pOwner->DoEvent(event);
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

// ---- List ------------------------------------------------------------------------------------

CListUI::CListUI() : m_pHeader(nullptr), m_pList(nullptr), m_iCurSel(-1) {
    // Both parts are owned by this layout as its items.
    auto header = std::make_unique<CListHeaderUI>();
    // The unique_ptrs hold each part until the container takes it, and the raw pointers are cached
    // before release. The CContainerUI:: calls bypass this class's AddAt, which would route the
    // body into itself, and put the header at index 0 and the body at index 1.
    auto body = std::make_unique<CListBodyUI>(this);
    m_pHeader = header.get();
    m_pList = body.get();
    CContainerUI::AddAt(header.release(), 0);
    CContainerUI::AddAt(body.release(), 1);
    // The vertical scrollbar is on by default; the "vscrollbar" attribute can turn it off.
    m_pList->EnableScrollBar(true);
}

LPCTSTR CListUI::GetClass() const {
    return L"ListUI";
}
LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"List") == 0 ? this : CVerticalLayoutUI::GetInterface(pstrName);
}
UINT CListUI::GetControlFlags() const {
    return IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0;
}
CListHeaderUI* CListUI::GetHeader() const {
    return m_pHeader;
}
CListBodyUI* CListUI::GetList() const {
    return m_pList;
}
TListInfoUI* CListUI::GetListInfo() {
    return &m_ListInfo;
}

bool CListUI::Add(CControlUI* pControl) {
    // Appends after the last body control, because GetCount counts body controls only.
    return AddAt(pControl, GetCount());
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!pControl) return false;
    // The old header leaves the list together with any header items it held, and the new one takes
    // its index so it stays above the body. A header item must therefore come after a replacement
    // header, or it leaves with the header it was added to.
    if (pControl->GetInterface(L"ListHeader")) {
        // A header of the skin takes the place of the built-in one.
        int at = CContainerUI::GetItemIndex(m_pHeader);
        CContainerUI::RemoveAt(at);
        m_pHeader = static_cast<CListHeaderUI*>(pControl);
        return CContainerUI::AddAt(pControl, at);
    }
    if (pControl->GetInterface(L"ListHeaderItem")) return m_pHeader->Add(pControl);
    // The interface is looked up before the insert; a control that is not a row is still added to
    // the body but gets no owner.
    auto* row = static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem"));
    if (!m_pList->AddAt(pControl, iIndex)) return false;
    if (row) row->SetOwner(this);
    // An insert at or before the selection pushes the selected row down. For example, with row 3
    // selected, an insert at 2 makes it 4. With no selection (-1) nothing changes.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    // Renumbers every row so each row's GetIndex equals its body position again.
    Reindex();
    return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    // Only body controls are found; a header item gives -1 and the call returns false.
    int index = m_pList->GetItemIndex(pControl);
    return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!m_pList->RemoveAt(iIndex, bDoNotDestroy)) return false;
    // Removing the selected row clears the selection without an itemselect notification. Removing
    // an earlier row shifts the selection back; for example, with 5 selected, removing 2 gives 4.
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    Reindex();
    return true;
}

void CListUI::RemoveAll() {
    // Resets the selection without notifying anyone; no renumbering is needed because no rows
    // remain.
    m_iCurSel = -1;
    m_pList->RemoveAll();
}

CControlUI* CListUI::GetItemAt(int iIndex) const {
    // All item accessors address the body, so these indices never count the header.
    return m_pList->GetItemAt(iIndex);
}
int CListUI::GetItemIndex(CControlUI* pControl) const {
    return m_pList->GetItemIndex(pControl);
}
int CListUI::GetCount() const {
    return m_pList->GetCount();
}

void CListUI::Reindex() {
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        // Controls that are not rows are skipped but still take up a position, so a row's index is
        // its position among all body controls.
        if (auto* row = static_cast<IListItemUI*>(m_pList->GetItemAt(i)->GetInterface(L"ListItem")))
            row->SetIndex(i);
    }
}

int CListUI::GetCurSel() const {
    return m_iCurSel;
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
    // Selecting the row that is already selected returns true without a notification.
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    if (CControlUI* prev = GetItemAt(m_iCurSel)) {
        if (auto* row = static_cast<IListItemUI*>(prev->GetInterface(L"ListItem"))) row->Select(false);
    }
    // The previous row is deselected before the new index is checked. A negative index, a missing
    // control, a control that is not a row, or an invisible or disabled row leaves no selection
    // and returns false without a notification.
    m_iCurSel = -1;
    if (iIndex < 0) return false;
    CControlUI* next = GetItemAt(iIndex);
    auto* row = next ? static_cast<IListItemUI*>(next->GetInterface(L"ListItem")) : nullptr;
    if (!row || !next->IsVisible() || !next->IsEnabled()) return false;
    row->Select(true);
    m_iCurSel = iIndex;
    // Scrolls using the positions from the last layout.
    EnsureVisible(iIndex);
    if (bTakeFocus) SetFocus();
    // The notification carries the new index in wParam and the previous one (-1 if none) in
    // lParam.
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel),
                               static_cast<LPARAM>(old));
    return true;
}

void CListUI::EnsureVisible(int iIndex) {
    CControlUI* item = GetItemAt(iIndex);
    if (!item) return;
    RECT body = m_pList->GetPos();
    RECT rc = item->GetPos();
    SIZE pos = m_pList->GetScrollPos();
    // Scrolls by just enough to bring the row in. With the body spanning 100..400, a row at
    // 380..410 scrolls down 10, and a row at 80..110 scrolls up 20; a row already inside causes no
    // scroll.
    if (rc.top < body.top)
        pos.cy -= body.top - rc.top;
    else if (rc.bottom > body.bottom)
        pos.cy += rc.bottom - body.bottom;
    else
        return;
    m_pList->SetScrollPos(pos);
}

SIZE CListUI::GetScrollPos() const {
    return m_pList->GetScrollPos();
}
void CListUI::SetScrollPos(SIZE szPos) {
    m_pList->SetScrollPos(szPos);
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN) {
        int count = GetCount();
        switch (event.chKey) {
            case VK_UP:
                // Up from none or from row 0 selects row 0; Down from none selects row 0 and stops
                // at the last row. On an empty list, Down asks for -1, which returns early when
                // nothing is selected.
                SelectItem(m_iCurSel <= 0 ? 0 : m_iCurSel - 1, true);
                return;
            case VK_DOWN:
                SelectItem(m_iCurSel + 1 >= count ? count - 1 : m_iCurSel + 1, true);
                return;
            case VK_HOME:
                SelectItem(0, true);
                return;
            case VK_END:
                SelectItem(count - 1, true);
                return;
            case VK_RETURN:
                // Return activates the selected row, which sends itemactivate; nothing happens
                // with no selection.
                if (CControlUI* item = GetItemAt(m_iCurSel)) item->Activate();
                return;
            default:
                break;
        }
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // The body owns the scrollbar, so wheel events that rows forward here end up in the body.
        m_pList->DoEvent(event);
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    // The item* values go into m_ListInfo, which rows read at paint time, so a change applies to
    // every row. "header" hides the header only for the value "hidden", and "headerbkcolor"
    // affects whichever header is present when it is applied.
    if (name == L"header")
        m_pHeader->SetVisible(std::wcscmp(pstrValue, L"hidden") != 0);
    else if (name == L"vscrollbar")
        m_pList->EnableScrollBar(render::ParseBool(pstrValue));
    else if (name == L"itemfont")
        m_ListInfo.nFont = _wtoi(pstrValue);
    else if (name == L"itemalign")
        m_ListInfo.uTextStyle = render::ParseAlign(pstrValue, m_ListInfo.uTextStyle, false);
    else if (name == L"itemtextpadding")
        m_ListInfo.rcTextPadding = render::ParseRect(pstrValue);
    else if (name == L"itemtextcolor")
        m_ListInfo.dwTextColor = render::ParseColor(pstrValue);
    else if (name == L"itembkcolor")
        m_ListInfo.dwBkColor = render::ParseColor(pstrValue);
    else if (name == L"itemselectedtextcolor")
        m_ListInfo.dwSelectedTextColor = render::ParseColor(pstrValue);
    else if (name == L"itemselectedbkcolor")
        m_ListInfo.dwSelectedBkColor = render::ParseColor(pstrValue);
    else if (name == L"itemhottextcolor")
        m_ListInfo.dwHotTextColor = render::ParseColor(pstrValue);
    else if (name == L"itemhotbkcolor")
        m_ListInfo.dwHotBkColor = render::ParseColor(pstrValue);
    else if (name == L"itemdisabledtextcolor")
        m_ListInfo.dwDisabledTextColor = render::ParseColor(pstrValue);
    else if (name == L"itemlinecolor")
        m_ListInfo.dwLineColor = render::ParseColor(pstrValue);
    else if (name == L"itemshowhtml")
        m_ListInfo.bShowHtml = render::ParseBool(pstrValue);
    else if (name == L"headerbkcolor")
        m_pHeader->SetBkColor(render::ParseColor(pstrValue));
    else
        CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CListUI::PaintBorder(HDC hDC) {
    CVerticalLayoutUI::PaintBorder(hDC);
    // Draws the focus cue over the border only while the list has focus and the manager shows
    // focus cues.
    if (IsFocused() && m_pManager && m_pManager->IsShowFocusCue()) render::DrawFocusCue(hDC, m_rcItem);
}

// ---- Label row -------------------------------------------------------------------------------

CListLabelElementUI::CListLabelElementUI()
    : m_iIndex(-1), m_pOwner(nullptr), m_bSelected(false), m_bHot(false) {}

LPCTSTR CListLabelElementUI::GetClass() const {
    return L"ListLabelElementUI";
}
LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
    // The pointer is cast to the IListItemUI base so callers that static_cast the returned void*
    // get the correct subobject under multiple inheritance; "ListElement" is accepted as an alias
    // of this class.
    if (std::wcscmp(pstrName, L"ListItem") == 0) return static_cast<IListItemUI*>(this);
    if (std::wcscmp(pstrName, L"ListLabelElement") == 0 || std::wcscmp(pstrName, L"ListElement") == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}
UINT CListLabelElementUI::GetControlFlags() const {
    // Returns 0, so rows are never tab stops; the keyboard reaches the list instead.
    return 0;
}
int CListLabelElementUI::GetIndex() const {
    return m_iIndex;
}
void CListLabelElementUI::SetIndex(int iIndex) {
    m_iIndex = iIndex;
}
CListUI* CListLabelElementUI::GetOwner() {
    return m_pOwner;
}
void CListLabelElementUI::SetOwner(CListUI* pOwner) {
    m_pOwner = pOwner;
}
bool CListLabelElementUI::IsSelected() const {
    return m_bSelected;
}
bool CListLabelElementUI::Select(bool bSelect) {
    // Only stores the flag and repaints; selection must go through CListUI::SelectItem, or the
    // list's selected index goes stale.
    m_bSelected = bSelect;
    Invalidate();
    return true;
}
bool CListLabelElementUI::Activate() {
    // When the base refuses activation, no itemactivate is sent.
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = CControlUI::EstimateSize(szAvailable);
    // Without a fixed height the row is the font height plus 12, using the list's item font, or -1
    // when there is no owner. For example, a tmHeight of 16 gives 28.
    if (sz.cy == 0 && m_pManager) {
        int font = m_pOwner ? m_pOwner->GetListInfo()->nFont : -1;
        sz.cy = m_pManager->GetFontInfo(m_pManager->GetFont(font)).tmHeight + 12;
    }
    return sz;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (!RowEvent(this, m_pManager, event, m_bHot)) CControlUI::DoEvent(event);
}

void CListLabelElementUI::PaintBkColor(HDC hDC) {
    DWORD color =
        RowBackColor(m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_bSelected, m_bHot, m_dwBackColor);
    render::FillColor(hDC, m_rcItem, color);
}

void CListLabelElementUI::PaintText(HDC hDC) {
    // Nothing is drawn without an owner, because the colours, font and padding all come from its
    // list info.
    if (!m_pOwner || m_sText.IsEmpty()) return;
    const TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = info->dwTextColor;
    // Disabled wins over selected, and selected wins over hot. A zero colour counts as unset and
    // at the end falls back to the manager's default font colour.
    if (!IsEnabled())
        color = info->dwDisabledTextColor;
    else if (m_bSelected && info->dwSelectedTextColor)
        color = info->dwSelectedTextColor;
    else if (m_bHot && info->dwHotTextColor)
        color = info->dwHotTextColor;
    if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
    // The padding shrinks the text area; the default is 6 px at the left and right.
    RECT rc = m_rcItem;
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    if (info->bShowHtml)
        render::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
    else
        render::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

void CListLabelElementUI::PaintBorder(HDC hDC) {
    CControlUI::PaintBorder(hDC);
    RowLine(hDC, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_rcItem);
}

// ---- Container row ---------------------------------------------------------------------------

CListContainerElementUI::CListContainerElementUI()
    : m_iIndex(-1), m_pOwner(nullptr), m_bSelected(false), m_bHot(false) {}

LPCTSTR CListContainerElementUI::GetClass() const {
    return L"ListContainerElementUI";
}
LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
    // Same cast rule as for label rows: "ListItem" must return the IListItemUI subobject.
    if (std::wcscmp(pstrName, L"ListItem") == 0) return static_cast<IListItemUI*>(this);
    if (std::wcscmp(pstrName, L"ListContainerElement") == 0) return this;
    return CHorizontalLayoutUI::GetInterface(pstrName);
}
UINT CListContainerElementUI::GetControlFlags() const {
    return 0;
}
int CListContainerElementUI::GetIndex() const {
    return m_iIndex;
}
void CListContainerElementUI::SetIndex(int iIndex) {
    m_iIndex = iIndex;
}
CListUI* CListContainerElementUI::GetOwner() {
    return m_pOwner;
}
void CListContainerElementUI::SetOwner(CListUI* pOwner) {
    m_pOwner = pOwner;
}
bool CListContainerElementUI::IsSelected() const {
    return m_bSelected;
}
bool CListContainerElementUI::Select(bool bSelect) {
    m_bSelected = bSelect;
    Invalidate();
    return true;
}
bool CListContainerElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    // Child controls still get their own events; only the events this row receives go through the
    // shared row handling.
    if (!RowEvent(this, m_pManager, event, m_bHot)) CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(HDC hDC) {
    // Same background rule as label rows; there is no text override, so any text comes from the
    // child controls.
    DWORD color =
        RowBackColor(m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_bSelected, m_bHot, m_dwBackColor);
    render::FillColor(hDC, m_rcItem, color);
}

void CListContainerElementUI::PaintBorder(HDC hDC) {
    CHorizontalLayoutUI::PaintBorder(hDC);
    RowLine(hDC, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_rcItem);
}

}  // namespace DuiLib
