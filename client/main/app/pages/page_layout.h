// Where the pages place their controls and how their texts look: positions relative to the page
// origin of the client's settings, in the face and body font of the settings.
#pragma once

#include <initializer_list>

#include "client_globals.h"
#include "img_button.h"
#include "static_ex.h"

inline constexpr wchar_t kPageFace[] = L"微软雅黑";

inline CRect PageRect(int x, int y, int cx, int cy) {
    const int ox = g_clientSetting.pageOriginX, oy = g_clientSetting.pageOriginY;
    return CRect(ox + x, oy + y, ox + x + cx, oy + y + cy);
}

inline void SetBodyFont(CStaticEx& text) {
    text.SetTextFont(kPageFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
}

// Sets a text control's text, hiding and showing it around the change so that the window's
// background is painted under the new text (the texts paint without a background of their own).
inline void SetTextRepainted(CWnd& control, const wchar_t* text) {
    const bool visible = control.IsWindowVisible();
    if (visible) control.ShowWindow(SW_HIDE);
    control.SetWindowText(text);
    if (visible) control.ShowWindow(SW_SHOW);
}

// A four-frame picture button of a page and its picture under the program's resources.
struct PictureButton {
    CImgButton* button;
    const wchar_t* text;
    CRect rect;
    UINT id;
    const wchar_t* picture;
    bool disabled;
};
void CreatePictureButtons(std::initializer_list<PictureButton> buttons, CWnd* parent, CImage* background);
