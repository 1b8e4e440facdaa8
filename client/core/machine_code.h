// This machine's code (g_mCode, made once at start) as the cloud calls take it.
#pragma once

#include <string>

// Up to the code's first NUL, never past the end of g_mCode.
std::string MachineCode();
