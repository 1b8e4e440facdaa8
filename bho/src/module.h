// This library's own module handle and path.
#pragma once

#include <windows.h>

#include <string>

namespace nqx::bho {

HMODULE ThisModule();
std::wstring ThisModulePath();

}  // namespace nqx::bho
