// The record that the context menus broadcast to their receivers.
#pragma once

#include <windows.h>

#include "duilib/ui_string.h"

namespace DuiLib {

// Values of ContextMenuParam::wParam.
inline constexpr WPARAM kContextMenuItemChosen = 1;  // an item was chosen: every menu closes
inline constexpr WPARAM kContextMenuCloseBelow = 2;  // the menus below hWnd close

struct ContextMenuParam {
    WPARAM wParam = 0;
    HWND hWnd = nullptr;  // the paint window of the menu that sends the record
    CDuiString name;      // the chosen item's name for a click; empty otherwise
};

}  // namespace DuiLib
