/*
 * Helpers the panel's windows share for reaching their controls; each one accepts a null control
 * or a missing sender and then does nothing or returns an empty string, so a lookup can be passed
 * straight into a setter.
 */
#include "panel_controls.h"

namespace panel {

using namespace DuiLib;

CControlUI* Find(CPaintManagerUI& pm, const wchar_t* name, bool report) {
    CControlUI* control = pm.FindControl(name);
    // Only a required lookup shows the box, with the control's name as its text; the null is still
    // returned, and callers must check it.
    if (!control && report) ::MessageBoxW(NULL, name, kMissingControlCaption, MB_OK);
    return control;
}

CControlUI* Wire(CPaintManagerUI& pm, const wchar_t* name, const CDelegateBase& handler) {
    CControlUI* control = Find(pm, name, true);
    // A missing control gets no handler, and Wire returns null after the box.
    if (control) control->OnNotify += handler;
    return control;
}

const TNotifyUI* NotificationOf(void* argument, const wchar_t* type) {
    const auto* msg = static_cast<const TNotifyUI*>(argument);
    // A null argument or a notification of another type yields null, so a delegate can return
    // early.
    return msg && msg->sType == type ? msg : nullptr;
}

std::wstring NameOf(const TNotifyUI& msg) {
    return msg.pSender ? std::wstring(msg.pSender->GetName().GetData()) : std::wstring();
}

void SetText(CControlUI* control, const std::wstring& text) {
    if (control) control->SetText(text.c_str());
}

std::wstring TextOf(CControlUI* control) {
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

void SetVisible(CControlUI* control, bool visible) {
    if (control) control->SetVisible(visible);
}

HWND BrowserFrame() {
    // Takes whichever top-level window of that class FindWindow returns first, whether or not it
    // is in front.
    return ::FindWindowW(L"IEFrame", nullptr);
}

void AddToolWindowStyle(HWND window) {
    if (!window) return;
    // The current extended style is read first so that the bit is added to it and the other bits
    // stay.
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_TOOLWINDOW);
}

}  // namespace panel
