/*
 * Creates a page's picture buttons from one list. Each is owner-drawn, disabled when asked, and
 * given its four-frame image over the page background at the settings' page origin.
 */
#include "page_layout.h"

#include "PrefstoreAPI.h"

void CreatePictureButtons(std::initializer_list<PictureButton> buttons, CWnd* parent, CImage* background) {
    for (const PictureButton& b : buttons) {
        b.button->Create(b.text, WS_CHILD | BS_OWNERDRAW | (b.disabled ? WS_DISABLED : 0), b.rect, parent,
                         b.id);
        b.button->SetImage(PrefstoreAPI::res_path(b.picture).c_str(), 4, background,
                           g_clientSetting.pageOriginX, g_clientSetting.pageOriginY);
    }
}
