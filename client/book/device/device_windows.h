// What the main window runs of the token-management windows: the makers of its password and
// activation pages, and the modal windows of its commands.
#pragma once

#include <windows.h>

#include "afxwin.h"
#include "host_dialogs.h"

class DeviceContext;
class RegCallBack;
struct HostedWindowMakers;

// Sets the makers of the power-on password page, the activation page and the factory-reset page,
// whose windows work on the token.
void InstallDeviceWindowMakers(HostedWindowMakers& makers, DeviceContext& device);

// The activation's outcome (CDialog_AvtiveSuccess).
void RunActivationResult(bool success);
// Asks for the reset code the token shows; false when the user cancelled.
bool AskResetCode(const DeviceContext& device, CString* code);
// The clock reset's outcome (CDialog_ResetTime_2).
void RunClockResetResult(const DeviceContext& device, bool success);
// The rename of the token (CDialog_Modify_DeviceName).
void RunRenameDialog(RegCallBack* callBack, DeviceContext& device);
// The change of the power-on password (UIModifyPinWnd), modal over the owner.
void RunChangePinWindow(HWND owner, RegCallBack* callBack, DeviceContext& device);
