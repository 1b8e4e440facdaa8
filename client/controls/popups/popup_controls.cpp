/*
 * Thin helpers over DuiLib's paint manager that the popups use to find controls, attach button
 * handlers, set label text and recognise click notifications.
 */
#include "popup_controls.h"

namespace popups {

using namespace DuiLib;

CControlUI* FindControl(CPaintManagerUI& pm, const wchar_t* name) {
    return pm.FindControl(name);
}

CControlUI* WireButton(CPaintManagerUI& pm, const wchar_t* name, const CDelegateBase& handler) {
    CControlUI* button = pm.FindControl(name);
    if (!button) {
        ::MessageBoxW(NULL, name, kMissingControlCaption, MB_OK);
        return nullptr;
    }
    button->OnNotify += handler;
    return button;
}

void SetControlText(CControlUI* control, const std::wstring& text) {
    if (control) control->SetText(text.c_str());
}

bool IsClick(void* notification) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    return msg && msg->sType == DUI_MSGTYPE_CLICK;
}

}  // namespace popups
