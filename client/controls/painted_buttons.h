// PaintedButtons: image buttons without windows of their own. The window that holds them draws
// them over its background and hands them its mouse messages; a click reaches that window as the
// WM_COMMAND (BN_CLICKED) a button window would send. Each child window costs its holder about a
// millisecond to make under Wine, a row of them a noticeable share of a window's first show.
// The pictures are CImgButton's strips (normal, pressed or checked, hover, disabled).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "atlimage.h"
#include "win/handles.h"

class PaintedButtons {
public:
    PaintedButtons() = default;
    PaintedButtons(const PaintedButtons&) = delete;
    PaintedButtons& operator=(const PaintedButtons&) = delete;

    // The window that draws the buttons and gets their clicks; set before the first Add.
    void SetHolder(HWND holder) { holder_ = holder; }

    // A button at `topLeft` (the holder's client coordinates), as large as one frame of the strip
    // (an empty strip: `fallback`'s size, drawn as nothing); returns its index.
    size_t Add(UINT id, CPoint topLeft, CImage strip, int frames, SIZE fallback, const wchar_t* tip);
    size_t Count() const { return buttons_.size(); }

    void Show(size_t index, bool show);
    void Enable(size_t index, bool enable);
    void SetChecked(size_t index, bool checked);
    void MoveTo(size_t index, CPoint topLeft);
    bool IsVisible(size_t index) const { return buttons_[index].visible; }
    bool IsEnabled(size_t index) const { return buttons_[index].enabled; }
    bool IsChecked(size_t index) const { return buttons_[index].checked; }
    CRect Rect(size_t index) const { return buttons_[index].rect; }
    // The frame of the strip drawn now for the button.
    int Frame(size_t index) const;

    // The button that takes the mouse (shown and enabled) at a point of the holder's client area,
    // or -1.
    int HitTest(CPoint point) const;
    // Draws every visible button over what the holder painted, on a DC in client coordinates.
    void Draw(HDC dc) const;
    // The holder's mouse and cursor messages. True when one was the buttons' own, with *result
    // set: a press on an enabled button, its release, the hand cursor over one. Moves and leaves
    // are watched but left to the holder too.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    struct Button {
        UINT id = 0;
        CRect rect;
        CImage strip;
        int frames = 1;
        std::wstring tip;
        bool visible = true;
        bool enabled = true;
        bool checked = false;
    };

    void Redraw(size_t index) const;
    void SetHover(int index);
    void EnsureToolTip();
    void SendTool(UINT message, size_t index) const;
    void Relay(UINT message, WPARAM wParam, LPARAM lParam) const;

    HWND holder_ = nullptr;
    std::vector<Button> buttons_;
    int hover_ = -1;
    int pressed_ = -1;
    bool pressedInside_ = false;
    bool tracking_ = false;
    // A top-level window, costly to make: made when the mouse first moves over the holder.
    nqx::win::UniqueWindow toolTip_;
};
