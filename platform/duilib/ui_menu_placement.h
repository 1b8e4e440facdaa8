// Where a popup menu goes on the screen: pure rules over rectangles in screen coordinates, so that
// they can be checked without a display. The caller picks the work area of the monitor the menu
// belongs to (the point's monitor, or the owner menu's).
#pragma once

#include <windows.h>

#include <vector>

#include "duilib/duilib_export.h"

namespace DuiLib {

// A menu of the given size opened at the point: it opens to the right of and below the point, and
// flips to the left of or above it where it would pass the work area's right or bottom edge. It is
// then kept inside the work area as far as its size allows.
UILIB_API RECT PlaceMenuAtPoint(POINT pt, SIZE size, const RECT& work);

// A sub-menu of the given size beside the item that opens it.
//   item       the item's rectangle, in screen coordinates
//   owner      the owner menu window's rectangle
//   openMenus  the rectangles of the menus open before it, from the first (top-level) one;
//              ownerIndex is the owner menu's place among them (-1 when not found)
// It opens at the owner's right edge, aligned with the item; it continues to the left (or upwards)
// when an earlier menu of the chain already lies right of (or below) the owner, which is how a chain
// that has flipped keeps its direction; it flips where it would pass the work area and is finally
// kept inside it as far as its size allows.
UILIB_API RECT PlaceSubMenu(const RECT& item, const RECT& owner, const std::vector<RECT>& openMenus,
                            int ownerIndex, SIZE size, const RECT& work);

// The work area of the monitor holding the point (the nearest monitor when none does).
UILIB_API RECT WorkAreaAt(POINT pt);
// The work area of the monitor the window is on (the nearest one).
UILIB_API RECT WorkAreaOf(HWND hWnd);

}  // namespace DuiLib
