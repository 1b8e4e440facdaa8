// The binding of a first-generation token to a cloud account, as the main window's "去绑定"
// command runs it: the login and check-code dialogs in a loop while the user asks for it, or,
// when the cloud already holds the binding, the continue prompt and the user-key download.
#pragma once

#include <string>

#include "afxwin.h"
#include "device_context.h"

enum class BindOutcome {
    kNone,    // abandoned or refused: nothing changes
    kBound,   // the token is bound; the result page was shown
    kFailed,  // the result page said the binding failed
};

// reason: why the binding was asked for (0 reminder, 1 and 3 firmware upgrade, 2 backup); it picks
// the result page's text.
BindOutcome RunBindFlow(HWND owner, DeviceContext& device, int reason);

// Whether the open first-generation token lacks the account's user key (false when no token
// answers).
bool FirstGenTokenUnbound(const DeviceContext& device);

// The binding prompt in the given mode; true when the user chose "去绑定".
bool RunBindPrompt(HWND owner, int mode);
