// Children drawn with their parent's background. A window that shows paints itself and then, one
// by one, every child: each child's paint takes its own update region, window DC and caret round,
// about a millisecond each under Wine, most of the first paint of a window with a dozen controls.
// Children that can draw themselves on the parent's canvas exactly as their own paint would are
// drawn there, in the order and with the clipping the system would paint them, and validated so
// they do not paint the same pixels again.
#pragma once

#include <windows.h>

#include <vector>

#include "win/handles.h"

class CDC;

// A control whose paint is its erase (WM_ERASEBKGND, sent to it with the canvas) and then no more
// than what it draws on the DC: drawn on its parent's canvas, with the DC's origin at its client
// origin, in the state of a fresh window DC and clipped to what it may cover, it leaves the same
// pixels. A class that changes its control's painting must draw the same here.
class ParentCanvasDrawn {
public:
    // False for a style whose painting is left to the system: the control then paints itself.
    virtual bool DrawsOnParentCanvas() const = 0;
    virtual void DrawOnParentCanvas(CDC& dc) = 0;

protected:
    ~ParentCanvasDrawn() = default;
};

// What an owner-drawn button's own paint does, on a DC whose origin is the button's client origin:
// its font, the colour message to the parent, then the parent's WM_DRAWITEM (reflected to the
// control that draws itself).
void PaintOwnerDrawnButton(HWND button, HDC dc);
bool IsOwnerDrawnButton(HWND button);

// The mark of the keyboard on an owner-drawn button, inside its rectangle: drawn while the item has
// the focus, unless the window hides focus marks (the keyboard has not been used in it yet).
void DrawFocusMark(HDC dc, RECT rect, UINT itemState);

class ChildrenOnCanvas {
public:
    // Draws on `canvas`, whose device point `clientOrigin` is the parent's client origin, the
    // visible children over `box` (parent client coordinates) in the order the system paints them,
    // up to the first that cannot be drawn there (not ParentCanvasDrawn, with a frame or children
    // of its own): that one and those after it paint themselves. Each is erased (WM_ERASEBKGND on
    // the canvas) and drawn, as its own paint would.
    void Draw(HWND parent, HDC canvas, POINT clientOrigin, const RECT& box);
    // Takes what was drawn out of the children's update regions, and what of them the parent
    // never shows (outside its client area or window region). Call once the canvas is on screen.
    void Validate() const;

private:
    struct Drawn {
        HWND child;
        nqx::win::UniqueRegion done;  // child client coordinates
    };
    std::vector<Drawn> drawn_;
};
