#include "duilib/ui_menu_placement.h"

namespace DuiLib {

namespace {

// Moves the rectangle (size unchanged) so that it lies inside the work area, as far as it fits;
// when it is larger than the area its top-left corner stays visible.
RECT KeepInside(RECT rc, const RECT& work) {
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (rc.right > work.right) rc.left = work.right - w;
    if (rc.bottom > work.bottom) rc.top = work.bottom - h;
    if (rc.left < work.left) rc.left = work.left;
    if (rc.top < work.top) rc.top = work.top;
    return {rc.left, rc.top, rc.left + w, rc.top + h};
}

RECT WorkAreaOfMonitor(HMONITOR monitor) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    if (monitor && ::GetMonitorInfoW(monitor, &mi)) return mi.rcWork;
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

}  // namespace

RECT PlaceMenuAtPoint(POINT pt, SIZE size, const RECT& work) {
    RECT rc = {pt.x, pt.y, pt.x + size.cx, pt.y + size.cy};
    if (rc.right > work.right) {
        rc.right = pt.x;
        rc.left = rc.right - size.cx;
    }
    if (rc.bottom > work.bottom) {
        rc.bottom = pt.y;
        rc.top = rc.bottom - size.cy;
    }
    return KeepInside(rc, work);
}

RECT PlaceSubMenu(const RECT& item, const RECT& owner, const std::vector<RECT>& openMenus, int ownerIndex,
                  SIZE size, const RECT& work) {
    const int w = size.cx, h = size.cy;
    RECT rc = {owner.right, item.top, owner.right + w, item.top + h};

    // A chain that already runs to the left (or upwards) goes on that way.
    bool reachRight = false, reachBottom = false;
    for (size_t i = 0; i < openMenus.size(); ++i) {
        reachRight = openMenus[i].left >= owner.right;
        reachBottom = openMenus[i].top >= owner.bottom;
        if (static_cast<int>(i) == ownerIndex || reachRight || reachBottom) break;
    }
    if (reachBottom) {
        rc.bottom = owner.top;
        rc.top = rc.bottom - h;
    }
    if (reachRight) {
        rc.right = owner.left;
        rc.left = rc.right - w;
    }

    if (rc.bottom > work.bottom) {  // above the item instead, ending at its top
        rc.bottom = item.top;
        rc.top = rc.bottom - h;
    }
    if (rc.right > work.right) {  // left of the owner, still level with the item
        rc.right = owner.left;
        rc.left = rc.right - w;
    }
    if (rc.top < work.top) {
        rc.top = item.top;
        rc.bottom = rc.top + h;
    }
    if (rc.left < work.left) {
        rc.left = owner.right;
        rc.right = rc.left + w;
    }
    return KeepInside(rc, work);
}

RECT WorkAreaAt(POINT pt) {
    return WorkAreaOfMonitor(::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST));
}

RECT WorkAreaOf(HWND hWnd) {
    return WorkAreaOfMonitor(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST));
}

}  // namespace DuiLib
