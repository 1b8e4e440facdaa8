// The main window's title bar buttons and tabs, clicked as the mouse does it. They are drawn by the
// window, not windows of their own, so the press goes to the window at the button's place.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "main_dlg.h"

// What the window answers for a point of its client area when the mouse is there.
inline LRESULT HitTestAt(CNQLClientDlg& dlg, CPoint point) {
    dlg.ClientToScreen(&point);
    return dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
}

// The window takes the press on the button (the title bar around drags it); the button is pressed
// and released over its middle.
inline void ClickTitleBarButton(CNQLClientDlg& dlg, size_t button) {
    const CPoint middle = dlg.m_pages.TitleBar().Rect(button).CenterPoint();
    ASSERT_EQ(HitTestAt(dlg, middle), HTCLIENT);
    dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(middle.x, middle.y));
    dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(middle.x, middle.y));
    dlg.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(middle.x, middle.y));
}
