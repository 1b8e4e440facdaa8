/*
 * Implements a vertical scroll bar, a base container that owns its children and places, paints and
 * hit-tests them, and vertical, horizontal and tab layouts built on it. Each layout's SetPos
 * computes its children's rectangles, and the vertical layout then calls UpdateScrollBar to size
 * the bar from the content height. Scrolling runs in a loop that ends on its own: dragging or
 * paging the bar sets its position and calls the owner's SetScrollPos. The owner stores m_nScrollY
 * and lays itself out again through SetPos(m_rcItem), so children move by the offset. Children are
 * held as unique_ptr in m_items, so the container destroys them unless they are removed with
 * bDoNotDestroy.
 */
#include "duilib/ui_container.h"

#include <algorithm>
#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

namespace {
// Fixed width of the vertical bar. Through GetFixedWidth it is also the strip ContentRect takes
// off the right edge when the bar is visible.
constexpr int kScrollBarWidth = 8;
}

// ---- CScrollBarUI ----------------------------------------------------------------------------

CScrollBarUI::CScrollBarUI()
    : m_pOwner(nullptr),
      m_nRange(0),
      m_nPos(0),
      m_nLineSize(30),
      m_dwThumbColor(0xFFC8CDD2),
      m_dwThumbHotColor(0xFF9AA3AD),
      m_uThumbState(0),
      m_ptDrag{0, 0},
      m_nDragPos(0) {
    m_cxyFixed.cx = kScrollBarWidth;
    m_dwBackColor = 0xFFF2F3F5;
}

LPCTSTR CScrollBarUI::GetClass() const {
    return L"ScrollBarUI";
}
LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"ScrollBar") == 0 ? this : CControlUI::GetInterface(pstrName);
}
void CScrollBarUI::SetOwner(CContainerUI* pOwner) {
    m_pOwner = pOwner;
}
int CScrollBarUI::GetScrollRange() const {
    return m_nRange;
}
void CScrollBarUI::SetScrollRange(int nRange) {
    // A negative range becomes 0. The position is clamped so it stays valid when the content
    // shrinks, and the owner is not told here; UpdateScrollBar clamps m_nScrollY itself.
    m_nRange = std::max(0, nRange);
    m_nPos = std::clamp(m_nPos, 0, m_nRange);
    Invalidate();
}
int CScrollBarUI::GetScrollPos() const {
    return m_nPos;
}
void CScrollBarUI::SetScrollPos(int nPos) {
    // m_nPos is stored before the owner is told. When the owner's SetScrollPos calls back here
    // with the same value, the early return ends the loop.
    nPos = std::clamp(nPos, 0, m_nRange);
    if (nPos == m_nPos) return;
    m_nPos = nPos;
    if (m_pOwner) m_pOwner->SetScrollPos({0, m_nPos});
    Invalidate();
}
int CScrollBarUI::GetLineSize() const {
    return m_nLineSize;
}
void CScrollBarUI::SetLineSize(int nSize) {
    // The line size is never below 1, so a zero or non-numeric "linesize" still scrolls by one
    // pixel per line.
    m_nLineSize = std::max(1, nSize);
}

// Thumb length is the track scaled by page/(page+range), with the page taken as the whole track,
// at least 20 and at most the track. Example: track 200 and range 600 give 200*200/800 = 50.
// Position 300 puts its top at (200-50)*300/600 = 75. A track of zero height returns the bar's own
// rectangle.
RECT CScrollBarUI::GetThumbRect() const {
    RECT rc = m_rcItem;
    int track = rc.bottom - rc.top;
    if (track <= 0) return rc;
    int page = track;
    int thumb = std::max(20, page * track / std::max(1, page + m_nRange));
    thumb = std::min(thumb, track);
    int top = m_nRange > 0 ? (track - thumb) * m_nPos / m_nRange : 0;
    return {rc.left + 1, rc.top + top, rc.right - 1, rc.top + top + thumb};
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (std::wcscmp(pstrName, L"thumbcolor") == 0)
        m_dwThumbColor = render::ParseColor(pstrValue);
    else if (std::wcscmp(pstrName, L"thumbhotcolor") == 0)
        m_dwThumbHotColor = render::ParseColor(pstrValue);
    else if (std::wcscmp(pstrName, L"linesize") == 0)
        SetLineSize(_wtoi(pstrValue));
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK: {
            RECT thumb = GetThumbRect();
            // A press on the thumb starts a drag: the press point and position are kept, and later
            // moves are measured from them.
            if (::PtInRect(&thumb, event.ptMouse)) {
                m_uThumbState |= UISTATE_CAPTURED;
                m_ptDrag = event.ptMouse;
                m_nDragPos = m_nPos;
            } else {
                // A click on the track pages towards the click.
                int page = std::max(1, GetHeight() - m_nLineSize);
                SetScrollPos(event.ptMouse.y < thumb.top ? m_nPos - page : m_nPos + page);
            }
            return;
        }
        case UIEVENT_MOUSEMOVE:
            if (m_uThumbState & UISTATE_CAPTURED) {
                RECT thumb = GetThumbRect();
                int track = GetHeight() - (thumb.bottom - thumb.top);
                // Maps the mouse delta back through the thumb formula: the free track (height less
                // thumb) spans the whole range. Example: free track 150 and range 600 turn a 10 px
                // move into 40.
                if (track > 0) SetScrollPos(m_nDragPos + (event.ptMouse.y - m_ptDrag.y) * m_nRange / track);
            }
            return;
        // The capture ends on any button-up, even one outside the thumb.
        case UIEVENT_BUTTONUP:
            m_uThumbState &= ~UISTATE_CAPTURED;
            Invalidate();
            return;
        case UIEVENT_MOUSEENTER:
            m_uThumbState |= UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_MOUSELEAVE:
            m_uThumbState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_SCROLLWHEEL:
            // The wheel over the bar goes to the owner, which scrolls by lines while the bar is
            // visible.
            if (m_pOwner) m_pOwner->DoEvent(event);
            return;
        default:
            CControlUI::DoEvent(event);
    }
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    render::FillColor(hDC, m_rcItem, m_dwBackColor);
    RECT thumb = GetThumbRect();
    // While the thumb is hot or being dragged, it takes the hot color.
    DWORD color = (m_uThumbState & (UISTATE_HOT | UISTATE_CAPTURED)) ? m_dwThumbHotColor : m_dwThumbColor;
    render::FillColor(hDC, thumb, color);
}

// ---- CContainerUI ----------------------------------------------------------------------------

CContainerUI::CContainerUI()
    : m_rcInset{0, 0, 0, 0}, m_iChildPadding(0), m_bMouseChildEnabled(true), m_nScrollY(0) {}

CContainerUI::~CContainerUI() {
    // Children go first, while this container is still whole.
    m_items.clear();
    m_pVerticalScrollBar.reset();
}

LPCTSTR CContainerUI::GetClass() const {
    return L"ContainerUI";
}
LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (std::wcscmp(pstrName, L"IContainer") == 0 || std::wcscmp(pstrName, L"Container") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    // An out-of-range index gives null, not an error.
    if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size())) return nullptr;
    return m_items[static_cast<size_t>(iIndex)].get();
}
int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == pControl) return static_cast<int>(i);
    }
    return -1;
}
int CContainerUI::GetCount() const {
    return static_cast<int>(m_items.size());
}

bool CContainerUI::Add(CControlUI* pControl) {
    return AddAt(pControl, static_cast<int>(m_items.size()));
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    // The control is owned from the first line, so when the index is bad the unique_ptr deletes it
    // on return.
    std::unique_ptr<CControlUI> owned(pControl);
    if (!owned || iIndex < 0 || iIndex > static_cast<int>(m_items.size())) return false;
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    // A child added to a hidden container starts internally hidden, matching what SetVisible and
    // SetInternVisible give the other children.
    if (!IsVisible()) pControl->SetInternVisible(false);
    m_items.insert(m_items.begin() + iIndex, std::move(owned));
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    // The qualified calls bypass derived overrides, so this acts on m_items itself and not on the
    // items a subclass shows.
    int index = CContainerUI::GetItemIndex(pControl);
    return index >= 0 && CContainerUI::RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size())) return false;
    // The entry is erased before the control is handed on, so while the manager reaps or cleans up
    // the control it is no longer a child.
    std::unique_ptr<CControlUI> removed = std::move(m_items[static_cast<size_t>(iIndex)]);
    m_items.erase(m_items.begin() + iIndex);
    NeedUpdate();
    if (bDoNotDestroy) {
        // With bDoNotDestroy the control is detached from manager and parent before release, so it
        // keeps no link back to this container.
        if (m_pManager) m_pManager->ReapObjects(removed.get());
        removed->SetManager(nullptr, nullptr, false);
        removed.release();  // handed back to the caller, who owns it now
        return true;
    }
    // Without a manager, removed is destroyed at once when it goes out of scope here.
    if (m_pManager) m_pManager->AddDelayedCleanup(std::move(removed));
    return true;
}

void CContainerUI::RemoveAll() {
    while (!m_items.empty()) CContainerUI::RemoveAt(static_cast<int>(m_items.size()) - 1);
    m_nScrollY = 0;
    NeedUpdate();
}

RECT CContainerUI::GetInset() const {
    return m_rcInset;
}
void CContainerUI::SetInset(RECT rcInset) {
    m_rcInset = rcInset;
    NeedUpdate();
}
int CContainerUI::GetChildPadding() const {
    return m_iChildPadding;
}
void CContainerUI::SetChildPadding(int iPadding) {
    m_iChildPadding = std::max(0, iPadding);
    NeedUpdate();
}
bool CContainerUI::IsMouseChildEnabled() const {
    return m_bMouseChildEnabled;
}
void CContainerUI::SetMouseChildEnabled(bool bEnable) {
    m_bMouseChildEnabled = bEnable;
}

void CContainerUI::EnableScrollBar(bool bEnableVertical) {
    // Nothing happens when the bar already matches the request.
    if (bEnableVertical == (m_pVerticalScrollBar != nullptr)) return;
    if (bEnableVertical) {
        m_pVerticalScrollBar = std::make_unique<CScrollBarUI>();
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, this, false);
        // A new bar starts hidden; UpdateScrollBar shows it once the content overflows.
        m_pVerticalScrollBar->SetVisible(false);
    } else {
        // The manager drops its references to the bar before the bar is destroyed, and the offset
        // returns to 0 because nothing can scroll now.
        if (m_pManager) m_pManager->ReapObjects(m_pVerticalScrollBar.get());
        m_pVerticalScrollBar.reset();
        m_nScrollY = 0;
    }
    NeedUpdate();
}
CScrollBarUI* CContainerUI::GetVerticalScrollBar() const {
    return m_pVerticalScrollBar.get();
}
SIZE CContainerUI::GetScrollPos() const {
    return {0, m_nScrollY};
}
SIZE CContainerUI::GetScrollRange() const {
    // Without a bar the range is 0, so SetScrollPos clamps every request to 0.
    return {0, m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0};
}
void CContainerUI::SetScrollPos(SIZE szPos) {
    int range = GetScrollRange().cy;
    // Example: with range 600, a request of -40 becomes 0 and 700 becomes 600. An unchanged value
    // returns before any layout or notify.
    int y = std::clamp(static_cast<int>(szPos.cy), 0, range);
    if (y == m_nScrollY) return;
    m_nScrollY = y;
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetScrollPos(y);
    // Child rectangles include -m_nScrollY, so the container lays itself out again at its own
    // rectangle to move them.
    SetPos(m_rcItem);
    Invalidate();
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL);
}
void CContainerUI::LineUp() {
    // 30 is the fallback line size when no bar exists; the range is then 0 anyway.
    int line = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 30;
    SetScrollPos({0, m_nScrollY - line});
}
void CContainerUI::LineDown() {
    int line = m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 30;
    SetScrollPos({0, m_nScrollY + line});
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Children and the bar get the manager before this control does.
    for (auto& item : m_items) item->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
    CControlUI::SetManager(pManager, pParent, bInit);
}

void CContainerUI::SetVisible(bool bVisible) {
    // An unchanged flag returns early. Otherwise every child follows the visibility the container
    // ends up with.
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    for (auto& item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (auto& item : m_items) item->SetInternVisible(IsVisible());
}

RECT CContainerUI::ContentRect(bool withScrollBar) const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    // The bar width counts only while the bar is visible, which is how the vertical layout's
    // second pass gets a narrower width.
    if (withScrollBar && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    }
    return rc;
}

void CContainerUI::PlaceFloat(CControlUI* pControl, const RECT& rcParent) {
    // A floating child sits at its fixed offset from the parent's top-left with its fixed size,
    // and scrolling does not move it.
    SIZE xy = pControl->GetFixedXY();
    RECT rc = {rcParent.left + xy.cx, rcParent.top + xy.cy, rcParent.left + xy.cx + pControl->GetFixedWidth(),
               rcParent.top + xy.cy + pControl->GetFixedHeight()};
    pControl->SetPos(rc, false);
}

void CContainerUI::UpdateScrollBar(int contentHeight, const RECT& rc) {
    if (!m_pVerticalScrollBar) return;
    int available = rc.bottom - rc.top;
    // Example: content 900 tall in 300 available gives range 600; content that fits gives 0 and
    // hides the bar.
    int range = std::max(0, contentHeight - available);
    m_pVerticalScrollBar->SetVisible(range > 0);
    m_pVerticalScrollBar->SetScrollRange(range);
    m_nScrollY = std::clamp(m_nScrollY, 0, range);
    m_pVerticalScrollBar->SetScrollPos(m_nScrollY);
    // The bar goes just right of rc, which is ContentRect(true), into the strip that rectangle
    // left out.
    RECT bar = {rc.right, rc.top, rc.right + m_pVerticalScrollBar->GetFixedWidth(), rc.bottom};
    m_pVerticalScrollBar->SetPos(bar, false);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT content = ContentRect(false);
    // The plain container stacks each visible non-floating child over the whole content area less
    // that child's padding, with no scroll offset.
    for (auto& item : m_items) {
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            PlaceFloat(item.get(), m_rcItem);
            continue;
        }
        RECT pad = item->GetPadding();
        item->SetPos({content.left + pad.left, content.top + pad.top, content.right - pad.right,
                      content.bottom - pad.bottom},
                     false);
    }
}

void CContainerUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        // A positive wheel delta in the high word scrolls up. The wheel is taken only while the
        // bar is visible; otherwise the base class gets it.
        if (static_cast<short>(HIWORD(event.wParam)) > 0)
            LineUp();
        else
            LineDown();
        return;
    }
    CControlUI::DoEvent(event);
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    if (name == L"inset")
        SetInset(render::ParseRect(pstrValue));
    else if (name == L"childpadding")
        SetChildPadding(_wtoi(pstrValue));
    else if (name == L"mousechild")
        SetMouseChildEnabled(render::ParseBool(pstrValue));
    else if (name == L"vscrollbar")
        EnableScrollBar(render::ParseBool(pstrValue));
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    CControlUI::DoPaint(hDC, clip);
    // Children are clipped to the container so scrolled rows do not spill out.
    int saved = ::SaveDC(hDC);
    ::IntersectClipRect(hDC, clip.left, clip.top, clip.right, clip.bottom);
    for (auto& item : m_items) {
        if (!item->IsVisible()) continue;
        RECT inter;
        if (::IntersectRect(&inter, &clip, &item->GetPos())) item->DoPaint(hDC, clip);
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(hDC, clip);
    ::RestoreDC(hDC, saved);
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    // Hits are tried on the bar first, then on the children from last to first, and last of all on
    // the container itself.
    if (!IsVisible() || !::PtInRect(&m_rcItem, pt)) return nullptr;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        if (CControlUI* hit = m_pVerticalScrollBar->FindControlAt(pt)) return hit;
    }
    if (m_bMouseChildEnabled) {
        // Later children are drawn on top: they are hit first.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
        }
    }
    return m_bMouseEnabled ? this : nullptr;
}

CControlUI* CContainerUI::FindControlByName(LPCTSTR pstrName) {
    // Search is depth-first, and the container's own name is checked before its children's.
    if (CControlUI* self = CControlUI::FindControlByName(pstrName)) return self;
    for (auto& item : m_items) {
        if (CControlUI* found = item->FindControlByName(pstrName)) return found;
    }
    return nullptr;
}

void CContainerUI::CollectControls(std::vector<CControlUI*>& out) {
    out.push_back(this);
    // Pre-order: each container comes before its descendants.
    for (auto& item : m_items) item->CollectControls(out);
}

// ---- Layouts ---------------------------------------------------------------------------------

LPCTSTR CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayoutUI";
}
LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"VerticalLayout") == 0 ? this : CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // First without the scroll bar; when the content is taller, again with it.
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass measures with the current bar state. Example: height 400, one 100 px row, two
        // stretch rows and padding 10 give fixed 100+2*10 = 120 and a share of 280/2 = 140 each.
        RECT content = ContentRect(true);
        int width = content.right - content.left, height = content.bottom - content.top;
        int fixed = 0, adjustable = 0, visible = 0;
        for (auto& item : m_items) {
            if (!item->IsVisible() || item->IsFloat()) continue;
            ++visible;
            RECT pad = item->GetPadding();
            SIZE sz = item->EstimateSize({width, height});
            fixed += pad.top + pad.bottom;
            // An estimated height of 0 marks a row that shares the leftover height; other heights
            // are clamped as they will be when placed.
            if (sz.cy == 0)
                ++adjustable;
            else
                fixed += std::clamp(static_cast<int>(sz.cy), item->GetMinHeight(), item->GetMaxHeight());
        }
        if (visible > 1) fixed += (visible - 1) * m_iChildPadding;
        // The share is floored, so leftover pixels stay unused. When fixed rows overflow, the
        // share is 0 and each stretch row falls back to its min height.
        int share = adjustable > 0 ? std::max(0, height - fixed) / adjustable : 0;
        // Rows start above the content top by the scroll offset, so scrolling moves all of them
        // together.
        int y = content.top - m_nScrollY;
        int contentHeight = 0;
        for (auto& item : m_items) {
            if (!item->IsVisible()) continue;
            if (item->IsFloat()) {
                PlaceFloat(item.get(), m_rcItem);
                continue;
            }
            RECT pad = item->GetPadding();
            SIZE sz = item->EstimateSize({width, height});
            int h = sz.cy == 0 ? share : sz.cy;
            h = std::clamp(h, item->GetMinHeight(), item->GetMaxHeight());
            int w = sz.cx == 0 ? width - pad.left - pad.right : sz.cx;
            w = std::clamp(w, item->GetMinWidth(), item->GetMaxWidth());
            y += pad.top;
            item->SetPos({content.left + pad.left, y, content.left + pad.left + w, y + h}, false);
            y += h + pad.bottom + m_iChildPadding;
            // The trailing child padding is left out. Example: two 50 px rows with padding 10 end
            // at top+120, giving 110.
            contentHeight = y - m_iChildPadding - (content.top - m_nScrollY);
        }
        bool hadBar = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
        // A change in bar visibility changes the content width, so the loop runs one more pass.
        // Two passes at most keep it from flipping back and forth.
        UpdateScrollBar(contentHeight, ContentRect(true));
        bool hasBar = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
        if (hadBar == hasBar) break;
    }
}

LPCTSTR CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayoutUI";
}
LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"HorizontalLayout") == 0 ? this : CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // Unlike the vertical layout, this one ignores the scroll bar and scroll offset and never
    // updates a bar.
    RECT content = ContentRect(false);
    int width = content.right - content.left, height = content.bottom - content.top;
    int fixed = 0, adjustable = 0, visible = 0;
    for (auto& item : m_items) {
        if (!item->IsVisible() || item->IsFloat()) continue;
        ++visible;
        RECT pad = item->GetPadding();
        SIZE sz = item->EstimateSize({width, height});
        fixed += pad.left + pad.right;
        if (sz.cx == 0)
            ++adjustable;
        else
            fixed += std::clamp(static_cast<int>(sz.cx), item->GetMinWidth(), item->GetMaxWidth());
    }
    if (visible > 1) fixed += (visible - 1) * m_iChildPadding;
    // The leftover width is split evenly among columns estimated at width 0. Columns with height 0
    // fill the content height less their padding.
    int share = adjustable > 0 ? std::max(0, width - fixed) / adjustable : 0;
    int x = content.left;
    for (auto& item : m_items) {
        if (!item->IsVisible()) continue;
        if (item->IsFloat()) {
            PlaceFloat(item.get(), m_rcItem);
            continue;
        }
        RECT pad = item->GetPadding();
        SIZE sz = item->EstimateSize({width, height});
        int w = sz.cx == 0 ? share : sz.cx;
        w = std::clamp(w, item->GetMinWidth(), item->GetMaxWidth());
        int h = sz.cy == 0 ? height - pad.top - pad.bottom : sz.cy;
        h = std::clamp(h, item->GetMinHeight(), item->GetMaxHeight());
        x += pad.left;
        item->SetPos({x, content.top + pad.top, x + w, content.top + pad.top + h}, false);
        x += w + pad.right + m_iChildPadding;
    }
}

// m_iCurSel is -1 while no page is shown; m_iInitSel is the index that becomes current when a page
// is added there.
CTabLayoutUI::CTabLayoutUI() : m_iCurSel(-1), m_iInitSel(0) {}

LPCTSTR CTabLayoutUI::GetClass() const {
    return L"TabLayoutUI";
}
LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"TabLayout") == 0 ? this : CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    // Inserting at or before the current page shifts it one place on, so the same page stays
    // selected.
    if (m_iCurSel >= 0 && iIndex <= m_iCurSel) ++m_iCurSel;
    // Example: with m_iInitSel 2 and pages added in order, pages 0 and 1 come in hidden and page 2
    // is shown.
    if (m_iCurSel == -1 && iIndex == m_iInitSel) {
        m_iCurSel = iIndex;
    } else {
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    if (!CContainerUI::RemoveAt(index, bDoNotDestroy)) return false;
    // Setting -1 first keeps SelectItem(0) from returning early when the removed page was 0 and
    // another page has taken index 0.
    if (index == m_iCurSel) {
        m_iCurSel = -1;
        if (GetCount() > 0) SelectItem(0);
    } else if (index < m_iCurSel) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // The selection is cleared first, so no removal leaves an index past the end.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const {
    return m_iCurSel;
}

bool CTabLayoutUI::SelectItem(int iIndex) {
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    // Every page's visibility is set, not just the old and new page. The notify carries the new
    // index and the old one, which may be -1.
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_iCurSel),
                               static_cast<LPARAM>(old));
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
    return SelectItem(GetItemIndex(pControl));
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT content = ContentRect(false);
    // Only the current page is placed; hidden pages keep their last rectangles until they are
    // selected.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (i != m_iCurSel) continue;
        RECT pad = item->GetPadding();
        item->SetPos({content.left + pad.left, content.top + pad.top, content.right - pad.right,
                      content.bottom - pad.bottom},
                     false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // _wtoi gives 0 for non-numeric text, which then selects or waits for the first page.
    if (std::wcscmp(pstrName, L"selectedid") == 0) {
        // Before the pages exist, the index waits for them.
        if (GetCount() > 0)
            SelectItem(_wtoi(pstrValue));
        else
            m_iInitSel = _wtoi(pstrValue);
    } else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
