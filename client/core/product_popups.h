// The client's popups: shown modally over a window, or closed when the token goes away.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class BasicWindow;
class DeviceContext;

// Each popup below is owned by the window given, or, when none is given or it is disabled (another
// modal window covers it), by the window the person works in (AfxGetModalOwner), so that its end
// hands the activation back there.

// Creates the window owned by owner and runs it centred and modal; returns ShowModal's answer.
UINT RunPopup(BasicWindow& window, HWND owner);

// A modal message box: picture kind 0 finish, 1 information, 2 alert.
void PopupUIMsgbox(HWND parent, int kind, const std::wstring& title, const std::wstring& text);

// The box that waits for the user's key press on the token; returns the last status it read, or
// 0xFFFFFFFF when it closed before its first poll.
uint32_t ShowGetResponseMsgbox(const DeviceContext& device, const std::wstring& title,
                               const std::wstring& text, HWND parent);

// Closes this process's DuiLib popups (class names beginning with "PopupMsg_") and its dialogs
// titled "Norqix弹出对话框", top-level windows and their children; returns how many were asked
// to close. Another program's windows are never touched, even one running a program of the same
// name.
int CloseProductPopups();
