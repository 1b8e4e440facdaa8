// The hidden message-only window each attached helper object keeps for its fill timer: a
// superclass of the system "Static" class whose WM_TIMER goes to the object and every other
// message to the static control's own procedure.
#pragma once

#include <windows.h>

namespace nqx::bho {

class CEyeOnIE;

HWND CreateTimerWindow(CEyeOnIE* owner);
// Destroys the window and, with the process's last one, unregisters the class, so that a library
// unloaded and loaded again registers its own procedure.
void DestroyTimerWindow(HWND window);

}  // namespace nqx::bho
