// What the side panel's windows share: their skin folder, finding their controls, reading
// notifications, the browser frame that owns their popups.
#pragma once

#include <windows.h>

#include <string>

#include "duilib/UIlib.h"

namespace panel {

inline constexpr wchar_t kSkinFolder[] = L"res\\AppSkin";
inline constexpr wchar_t kMissingControlCaption[] = L"Can't find";

// The named control, or null. A control the window needs is named in a "Can't find" box when
// missing (report); optional labels are looked up quietly.
DuiLib::CControlUI* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name, bool report);
// Finds the control and adds the handler to its own notifications (they stay with the control
// when its tree moves to another window).
DuiLib::CControlUI* Wire(DuiLib::CPaintManagerUI& pm, const wchar_t* name,
                         const DuiLib::CDelegateBase& handler);

// The notification a delegate receives, when it is of that type.
const DuiLib::TNotifyUI* NotificationOf(void* argument, const wchar_t* type);
std::wstring NameOf(const DuiLib::TNotifyUI& msg);

void SetText(DuiLib::CControlUI* control, const std::wstring& text);
std::wstring TextOf(DuiLib::CControlUI* control);
void SetVisible(DuiLib::CControlUI* control, bool visible);

// The first top-level browser frame ("IEFrame"), which owns the panel's popups; null without one.
HWND BrowserFrame();

// Adds WS_EX_TOOLWINDOW to the window.
void AddToolWindowStyle(HWND window);

}  // namespace panel
