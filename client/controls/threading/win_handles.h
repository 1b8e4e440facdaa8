// The platform's Win32 owner types. <windows.h> defines FreeModule as a macro, which the owner
// header uses as a name, so it is hidden while that header is read.
#pragma once

#include <windows.h>

#pragma push_macro("FreeModule")
#undef FreeModule
#include "win/handles.h"
#pragma pop_macro("FreeModule")
