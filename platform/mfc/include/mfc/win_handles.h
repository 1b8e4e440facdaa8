// The Win32 owner types of platform/win. winbase.h defines the old macro FreeModule, which would
// rewrite the owner's function of that name, so it is dropped first.
#pragma once

#include <windows.h>

#undef FreeModule
#include "win/handles.h"
