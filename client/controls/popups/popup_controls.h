// What the client's DuiLib popups share: their skin folder, finding their controls and wiring
// their buttons.
#pragma once

#include <string>

#include "duilib/UIlib.h"

namespace popups {

// Every window of the client reads its skin from this folder beside the program.
inline constexpr wchar_t kClientSkinFolder[] = L"res\\AppSkin";
// Caption of the box that names a button missing from a skin.
inline constexpr wchar_t kMissingControlCaption[] = L"Can't find";

// The named control of the window's skin, or null.
DuiLib::CControlUI* FindControl(DuiLib::CPaintManagerUI& pm, const wchar_t* name);

// Adds the handler to the named button's notifications. A button missing from the skin is named
// in a "Can't find" box and left out: the window still opens, without it.
DuiLib::CControlUI* WireButton(DuiLib::CPaintManagerUI& pm, const wchar_t* name,
                               const DuiLib::CDelegateBase& handler);

// Null-safe text of a label the skin may lack.
void SetControlText(DuiLib::CControlUI* control, const std::wstring& text);

// Whether a delegate's argument is a "click" notification.
bool IsClick(void* notification);

}  // namespace popups
