#include "list_batch.h"

#include <utility>

bool ListBatch::Bars::operator==(const Bars& other) const {
    auto same = [](const SCROLLINFO& a, const SCROLLINFO& b) {
        return a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos;
    };
    return ((style ^ other.style) & (WS_VSCROLL | WS_HSCROLL)) == 0 && same(vertical, other.vertical) &&
           same(horizontal, other.horizontal);
}

ListBatch::Bars ListBatch::Read() const {
    Bars bars;
    bars.style = ::GetWindowLongPtrW(list_.m_hWnd, GWL_STYLE);
    for (auto [bar, info] : {std::pair{SB_VERT, &bars.vertical}, std::pair{SB_HORZ, &bars.horizontal}}) {
        info->cbSize = sizeof(SCROLLINFO);
        info->fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        if (!::GetScrollInfo(list_.m_hWnd, bar, info)) *info = SCROLLINFO{};
    }
    return bars;
}

ListBatch::ListBatch(CListCtrl& list) : list_(list) {
    visible_ = (list_.GetStyle() & WS_VISIBLE) != 0;
    if (!visible_) return;
    before_ = Read();
    // The window manager's own WM_SETREDRAW, not the list view's (which would set its scroll bar
    // and redraw everything when turned back on).
    ::DefWindowProcW(list_.m_hWnd, WM_SETREDRAW, FALSE, 0);
}

ListBatch::~ListBatch() {
    if (!visible_) return;
    ::DefWindowProcW(list_.m_hWnd, WM_SETREDRAW, TRUE, 0);
    // The heading is a child of the list and is drawn again with it: the list's own painting covers
    // the heading's place, which otherwise stayed blank above the rows.
    UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN;
    if (!(Read() == before_)) flags |= RDW_FRAME;
    ::RedrawWindow(list_.m_hWnd, nullptr, nullptr, flags);
}

void ShowRows(CListCtrl& list, size_t count) {
    if (static_cast<size_t>(list.GetItemCount()) != count) {
        ListBatch batch(list);
        list.SendMessage(LVM_SETITEMCOUNT, count, 0);
        return;
    }
    ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
