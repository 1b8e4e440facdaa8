// The Win32 owner types. <windows.h> still defines the 16-bit era macro FreeModule, which clashes
// with a helper of the same name in win/handles.h; nothing here uses the macro.
#pragma once

#include <windows.h>
#undef FreeModule

#include "win/handles.h"
