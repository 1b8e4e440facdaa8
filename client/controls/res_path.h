// Pictures of the client's dialogs and controls live under "RES\" beside the program.
#pragma once

#include <string>

// The program's folder (with its trailing backslash) followed by the relative path; empty when the
// program's path cannot be read. The same rule as Prefstore's res_path.
std::wstring ClientResPath(const std::wstring& relative);
