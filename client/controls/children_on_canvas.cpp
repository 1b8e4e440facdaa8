/*
 * Paints a parent's qualifying children straight onto the parent's canvas and later stops them
 * from painting those pixels again. Draw walks the children from the top of the z-order down and
 * stops at the first one it cannot draw. For each child it resets the canvas to a fresh-DC state
 * at the child's origin, clips it to the overlap with the box and to the siblings above, then
 * erases and draws the child. It records the drawn part together with what the parent never shows
 * in drawn_, the state Draw and Validate share. Draw rebuilds drawn_ each time, and Validate then
 * takes those regions out of each child's update region.
 */
#include "children_on_canvas.h"

#include "afxwin.h"
#include "win/window_area.h"

namespace {

// The state of a fresh window DC, which the child's own paint would start from.
void ResetToFreshDc(HDC dc, POINT childOrigin) {
    ::SelectClipRgn(dc, nullptr);
    ::SetMapMode(dc, MM_TEXT);
    ::SetWindowOrgEx(dc, 0, 0, nullptr);
    ::SetViewportOrgEx(dc, childOrigin.x, childOrigin.y, nullptr);
    ::SetBrushOrgEx(dc, childOrigin.x, childOrigin.y, nullptr);
    ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
    ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::SelectObject(dc, ::GetStockObject(SYSTEM_FONT));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    ::SetBkMode(dc, OPAQUE);
    ::SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    ::SetROP2(dc, R2_COPYPEN);
    ::SetPolyFillMode(dc, ALTERNATE);
    ::SetStretchBltMode(dc, BLACKONWHITE);
    ::SetTextCharacterExtra(dc, 0);
}

// What of the parent's client area (client coordinates) can show at all: inside its window region.
nqx::win::UniqueRegion ShownArea(HWND parent) {
    // The client rectangle is the starting area; with no window region GetWindowRgn returns ERROR
    // and the client rectangle is returned unchanged.
    RECT client{};
    ::GetClientRect(parent, &client);
    nqx::win::UniqueRegion shown(::CreateRectRgnIndirect(&client));
    nqx::win::UniqueRegion region(::CreateRectRgn(0, 0, 0, 0));
    if (shown && region && ::GetWindowRgn(parent, region.get()) != ERROR) {
        // Example: with the window's left edge at screen x 100 and the client origin at 108, the
        // region moves by -8, from window to client coordinates.
        RECT window{};
        POINT origin{0, 0};
        ::GetWindowRect(parent, &window);
        ::ClientToScreen(parent, &origin);
        // The window region is in window coordinates.
        ::OffsetRgn(region.get(), window.left - origin.x, window.top - origin.y);
        ::CombineRgn(shown.get(), shown.get(), region.get(), RGN_AND);
    }
    return shown;
}

}  // namespace

// Button types are values in the low style bits, not flags, so the type is masked out and compared
// rather than tested bit by bit.
bool IsOwnerDrawnButton(HWND button) {
    return (::GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

void PaintOwnerDrawnButton(HWND button, HDC dc) {
    HWND parent = ::GetParent(button);
    // A button without a parent sends the colour and draw messages to itself.
    if (!parent) parent = button;
    ::SetBkMode(dc, OPAQUE);
    if (auto font = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)))
        ::SelectObject(dc, font);
    ::SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(button));
    // The focus and pushed bits of the button state, the enabled state and the focus-hiding UI
    // state become the ODS_ flags a system WM_DRAWITEM would carry.
    const LRESULT state = ::SendMessageW(button, BM_GETSTATE, 0, 0);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(::GetDlgCtrlID(button));
    item.itemAction = ODA_DRAWENTIRE;
    const LRESULT uiState = ::SendMessageW(button, WM_QUERYUISTATE, 0, 0);
    item.itemState = ((state & BST_FOCUS) ? ODS_FOCUS : 0u) | ((state & BST_PUSHED) ? ODS_SELECTED : 0u) |
                     (::IsWindowEnabled(button) ? 0u : ODS_DISABLED) |
                     ((uiState & UISF_HIDEFOCUS) ? ODS_NOFOCUSRECT : 0u);
    item.hwndItem = button;
    item.hDC = dc;
    ::GetClientRect(button, &item.rcItem);
    ::SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void DrawFocusMark(HDC dc, RECT rect, UINT itemState) {
    if (!(itemState & ODS_FOCUS) || (itemState & ODS_NOFOCUSRECT)) return;
    ::InflateRect(&rect, -3, -3);
    // The mark is inset 3 pixels on each side, so a button 6 pixels or less wide or high gets no
    // mark: for a width of 6, left 0 and right 6 both become 3.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // The mark is drawn with black text and white background colours, and the caller's colours are
    // put back afterwards.
    const COLORREF text = ::SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF back = ::SetBkColor(dc, RGB(255, 255, 255));
    ::DrawFocusRect(dc, &rect);
    ::SetTextColor(dc, text);
    ::SetBkColor(dc, back);
}

void ChildrenOnCanvas::Draw(HWND parent, HDC canvas, POINT clientOrigin, const RECT& box) {
    drawn_.clear();
    // A parent with right-to-left layout is left entirely to the system: drawn_ stays empty, so
    // Validate does nothing.
    if (::GetWindowLongPtrW(parent, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) return;
    // The visible siblings already painted, which a child with WS_CLIPSIBLINGS leaves alone.
    std::vector<RECT> above;
    const nqx::win::UniqueRegion shown = ShownArea(parent);
    // Top of the z-order first: the order the system paints them, so that where siblings overlap
    // the same one ends on top.
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Hidden children are skipped and are not added to above, so they clip nothing below them.
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
        if (!(style & WS_VISIBLE)) continue;
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
        RECT part{};
        if (::IntersectRect(&part, &rect, &box)) {
            auto* drawer = dynamic_cast<ParentCanvasDrawn*>(CWnd::FromHandlePermanent(child));
            // Breaking rather than skipping leaves this child and every one below it to paint
            // themselves, so where they overlap the system's order still holds.
            if (!drawer || !drawer->DrawsOnParentCanvas() || nqx::win::HasNonClientArea(child) ||
                ::GetWindow(child, GW_CHILD))
                break;
            const int saved = ::SaveDC(canvas);
            // The canvas origin is the parent's client origin on the canvas plus the child's
            // offset within the parent.
            ResetToFreshDc(canvas, POINT{clientOrigin.x + rect.left, clientOrigin.y + rect.top});
            ::OffsetRect(&part, -rect.left, -rect.top);
            ::IntersectClipRect(canvas, part.left, part.top, part.right, part.bottom);
            // Only a child with WS_CLIPSIBLINGS is kept off the siblings above, as the system
            // would clip it; their rectangles are shifted into the child's coordinates.
            if (style & WS_CLIPSIBLINGS)
                for (const RECT& r : above)
                    ::ExcludeClipRect(canvas, r.left - rect.left, r.top - rect.top, r.right - rect.left,
                                      r.bottom - rect.top);
            ::SendMessageW(child, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas), 0);
            CDC dc(canvas);
            drawer->DrawOnParentCanvas(dc);
            ::RestoreDC(canvas, saved);
            // Done: the part drawn, and what of the child the parent never shows.
            nqx::win::UniqueRegion done(::CreateRectRgnIndirect(&rect));
            nqx::win::UniqueRegion drawnPart(::CreateRectRgnIndirect(&part));
            // If a region cannot be made, the walk stops; this child is already drawn but not
            // recorded, so it paints itself again.
            if (!done || !drawnPart || !shown) break;
            ::CombineRgn(done.get(), done.get(), shown.get(), RGN_DIFF);
            ::OffsetRgn(done.get(), -rect.left, -rect.top);
            ::CombineRgn(done.get(), done.get(), drawnPart.get(), RGN_OR);
            // Example: a child spanning x 10 to 50 under a client edge at 40, with the box
            // covering the client: outside shown is 40..50, offset to 30..40; the part is 0..30;
            // the union covers the whole child.
            drawn_.push_back({child, std::move(done)});
        }
        above.push_back(rect);
    }
}

void ChildrenOnCanvas::Validate() const {
    // Each region is in the child's client coordinates, as ValidateRgn expects.
    for (const Drawn& d : drawn_) ::ValidateRgn(d.child, d.done.get());
}
