/*
 * Keeps a list of windowless buttons, each named by its index in every other call. Each state
 * change (Show, Enable, SetChecked, MoveTo, hover, press) invalidates the button's rectangle in
 * the holder, and Draw later paints the strip frame that Frame picks from those states. OnMessage
 * turns the holder's mouse messages into hover, press and capture state, and sends WM_COMMAND when
 * the pressed button is released over it. The tooltip window is made at the first mouse move, and
 * SendTool keeps one tool per tipped button in step with its rectangle.
 */
#include "painted_buttons.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

#include "img_button.h"

size_t PaintedButtons::Add(UINT id, CPoint topLeft, CImage strip, int frames, SIZE fallback,
                           const wchar_t* tip) {
    Button button;
    button.id = id;
    // A frame count below 1 counts as one, so the width division below never divides by zero; e.g.
    // a 120 x 30 strip of 4 frames gives a 30 x 30 button.
    button.frames = frames > 0 ? frames : 1;
    button.strip = static_cast<CImage&&>(strip);
    const SIZE size = button.strip.IsNull()
                          ? fallback
                          : SIZE{button.strip.GetWidth() / button.frames, button.strip.GetHeight()};
    button.rect = CRect(topLeft, size);
    button.tip = tip ? tip : L"";
    buttons_.push_back(static_cast<Button&&>(button));
    // Before the tooltip exists SendTool does nothing; EnsureToolTip later adds every button at
    // once.
    SendTool(TTM_ADDTOOLW, buttons_.size() - 1);
    Redraw(buttons_.size() - 1);
    return buttons_.size() - 1;
}

void PaintedButtons::Show(size_t index, bool show) {
    Button& button = buttons_[index];
    if (button.visible == show) return;
    button.visible = show;
    // A hidden or disabled button drops the hover, so it is never drawn in its hover frame.
    if (!show && hover_ == static_cast<int>(index)) hover_ = -1;
    SendTool(TTM_NEWTOOLRECTW, index);
    Redraw(index);
}

void PaintedButtons::Enable(size_t index, bool enable) {
    if (buttons_[index].enabled == enable) return;
    buttons_[index].enabled = enable;
    if (!enable && hover_ == static_cast<int>(index)) hover_ = -1;
    Redraw(index);
}

void PaintedButtons::SetChecked(size_t index, bool checked) {
    if (buttons_[index].checked == checked) return;
    buttons_[index].checked = checked;
    Redraw(index);
}

void PaintedButtons::MoveTo(size_t index, CPoint topLeft) {
    Button& button = buttons_[index];
    if (button.rect.left == topLeft.x && button.rect.top == topLeft.y) return;
    // The old place is invalidated before the move and the new one after, so the button is erased
    // where it was.
    Redraw(index);
    button.rect.OffsetRect(topLeft.x - button.rect.left, topLeft.y - button.rect.top);
    SendTool(TTM_NEWTOOLRECTW, index);
    Redraw(index);
}

int PaintedButtons::Frame(size_t index) const {
    const Button& button = buttons_[index];
    // A pressed button looks pressed only while the mouse is still over it, and a checked button
    // shares that frame.
    const bool pressed = pressed_ == static_cast<int>(index) && pressedInside_;
    return StripFrame(!button.enabled, pressed || button.checked, hover_ == static_cast<int>(index),
                      button.frames);
}

int PaintedButtons::HitTest(CPoint point) const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Button& button = buttons_[i];
        // Where rectangles overlap, the button added first wins.
        if (button.visible && button.enabled && button.rect.PtInRect(point)) return static_cast<int>(i);
    }
    return -1;
}

void PaintedButtons::Draw(HDC dc) const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Button& button = buttons_[i];
        // A button with an empty strip still takes clicks but draws nothing.
        if (button.visible && !button.strip.IsNull()) DrawStripFrame(button.strip, Frame(i), dc, button.rect);
    }
}

bool PaintedButtons::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
        case WM_MOUSEMOVE: {
            EnsureToolTip();
            Relay(message, wParam, lParam);
            if (!tracking_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, holder_, 0};
                tracking_ = ::TrackMouseEvent(&track) != FALSE;
            }
            // While a button is held, leaving and re-entering it toggles its pressed frame, as
            // with a button window under capture.
            if (pressed_ >= 0) {
                const bool inside = buttons_[static_cast<size_t>(pressed_)].rect.PtInRect(point) != FALSE;
                if (inside != pressedInside_) {
                    pressedInside_ = inside;
                    Redraw(static_cast<size_t>(pressed_));
                }
            }
            SetHover(HitTest(point));
            return false;
        }
        case WM_MOUSELEAVE:
            tracking_ = false;
            SetHover(-1);
            return false;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // Double clicks count as presses, so quick repeated clicks each give a click.
            Relay(message, wParam, lParam);
            const int hit = HitTest(point);
            if (hit < 0) return false;
            pressed_ = hit;
            pressedInside_ = true;
            ::SetCapture(holder_);
            Redraw(static_cast<size_t>(hit));
            *result = 0;
            return true;
        }
        case WM_LBUTTONUP: {
            Relay(message, wParam, lParam);
            if (pressed_ < 0) return false;
            const size_t index = static_cast<size_t>(pressed_);
            // pressed_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that release
            // causes finds no press to cancel.
            pressed_ = -1;
            if (::GetCapture() == holder_) ::ReleaseCapture();
            Redraw(index);
            // As a button window does: the click is sent when the mouse is released over it.
            const Button& button = buttons_[index];
            if (button.visible && button.enabled && button.rect.PtInRect(point))
                ::SendMessageW(holder_, WM_COMMAND, MAKEWPARAM(button.id, BN_CLICKED), 0);
            *result = 0;
            return true;
        }
        case WM_CAPTURECHANGED:
            // Another window taking the capture (lParam is the window gaining it) cancels the
            // press without a click.
            if (pressed_ >= 0 && reinterpret_cast<HWND>(lParam) != holder_) {
                const size_t index = static_cast<size_t>(std::exchange(pressed_, -1));
                Redraw(index);
            }
            return false;
        case WM_SETCURSOR: {
            // Only the holder's own client area counts; anywhere else, or over no button that
            // takes the mouse, the cursor is left to the holder.
            if (reinterpret_cast<HWND>(wParam) != holder_ || LOWORD(lParam) != HTCLIENT) return false;
            POINT cursor{};
            if (!::GetCursorPos(&cursor) || !::ScreenToClient(holder_, &cursor) || HitTest(cursor) < 0)
                return false;
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            *result = TRUE;
            return true;
        }
        default:
            return false;
    }
}

void PaintedButtons::Redraw(size_t index) const {
    // Nothing is invalidated before a holder is set; erasing is asked for so the holder repaints
    // its background under the old frame.
    if (holder_) ::InvalidateRect(holder_, &buttons_[index].rect, TRUE);
}

void PaintedButtons::SetHover(int index) {
    if (index == hover_) return;
    const int old = std::exchange(hover_, index);
    if (old >= 0) Redraw(static_cast<size_t>(old));
    if (index >= 0) Redraw(static_cast<size_t>(index));
}

void PaintedButtons::EnsureToolTip() {
    if (toolTip_ || !holder_) return;
    // The tooltip is owned by the holder's top-level window, so it shows above it.
    toolTip_.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     ::GetAncestor(holder_, GA_ROOT), nullptr, nullptr, nullptr));
    for (size_t i = 0; i < buttons_.size(); ++i) SendTool(TTM_ADDTOOLW, i);
}

// One tool per button with a tip, its id the button's index + 1. A hidden button's tool covers
// nothing, so its tip never shows.
void PaintedButtons::SendTool(UINT message, size_t index) const {
    if (!toolTip_ || buttons_[index].tip.empty()) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = holder_;
    tool.uId = index + 1;
    tool.rect = buttons_[index].visible ? buttons_[index].rect : CRect();
    tool.lpszText = const_cast<wchar_t*>(buttons_[index].tip.c_str());
    ::SendMessageW(toolTip_.get(), message, 0, reinterpret_cast<LPARAM>(&tool));
}

void PaintedButtons::Relay(UINT message, WPARAM wParam, LPARAM lParam) const {
    if (!toolTip_) return;
    // The tooltip needs the raw mouse messages to decide when to show and hide; the point it gets
    // is the cursor's, in screen coordinates.
    MSG msg{holder_, message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
    ::GetCursorPos(&msg.pt);
    ::SendMessageW(toolTip_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}
