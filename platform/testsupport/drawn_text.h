// Whether a window shows a text, judged by its pixels: the window's area as the screen shows it,
// set against the text drawn in the control's font and format on a plain ground. Both are
// reduced to their ink (pixels that differ from the top left corner), so the ground's colour
// does not matter and a smoothed edge costs only a few pixels.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

#include "canvas.h"

namespace nqx::test {

struct Ink {
    std::vector<bool> marked;
    int Count() const { return static_cast<int>(std::count(marked.begin(), marked.end(), true)); }
    // Pixels inked in one and not the other.
    int Differences(const Ink& other) const {
        int n = 0;
        for (size_t i = 0; i < marked.size() && i < other.marked.size(); ++i)
            n += marked[i] != other.marked[i];
        return n + static_cast<int>(std::max(marked.size(), other.marked.size()) -
                                    std::min(marked.size(), other.marked.size()));
    }
};

inline Ink InkOf(const Canvas& canvas) {
    Ink ink{std::vector<bool>(static_cast<size_t>(canvas.width() * canvas.height()))};
    const COLORREF ground = canvas.At(0, 0);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            ink.marked[static_cast<size_t>(y * canvas.width() + x)] = canvas.At(x, y) != ground;
    return ink;
}

// The window's client area as the screen shows it now.
inline Ink InkOnScreen(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    Canvas canvas(r.right, r.bottom);
    HDC dc = ::GetDC(window);
    ::BitBlt(canvas.dc(), 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    ::ReleaseDC(window, dc);
    return InkOf(canvas);
}

// The text drawn over the window's client area with the font, colour and DrawText format given.
inline Ink InkOfText(HWND window, const wchar_t* text, HFONT font, COLORREF colour, UINT format) {
    RECT r{};
    ::GetClientRect(window, &r);
    const bool light = GetRValue(colour) + GetGValue(colour) + GetBValue(colour) > 3 * 128;
    Canvas canvas(r.right, r.bottom, light ? RGB(0, 0, 0) : RGB(255, 255, 255));
    ::SetBkMode(canvas.dc(), TRANSPARENT);
    ::SetTextColor(canvas.dc(), colour);
    HGDIOBJ old = ::SelectObject(canvas.dc(), font);
    ::DrawTextW(canvas.dc(), text, -1, &r, format);
    ::SelectObject(canvas.dc(), old);
    return InkOf(canvas);
}

}  // namespace nqx::test
