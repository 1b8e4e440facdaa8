// The Win32 owner types. <windows.h> defines FreeModule as a macro, which would rewrite the name
// of one of the owners' deleters, so it is set aside around the include.
#pragma once

#include <windows.h>

#pragma push_macro("FreeModule")
#undef FreeModule
#include "win/handles.h"
#pragma pop_macro("FreeModule")
