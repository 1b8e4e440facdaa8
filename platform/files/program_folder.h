// The folder a program or DLL was loaded from, found one way for every module (files installed
// beside it: skins, libraries, settings).
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace nqx::files {

// The full path of a module's file (nullptr: the program's), however long; empty when unknown.
std::wstring ModuleFilePath(HMODULE module = nullptr);
// The folder of a module's file with its trailing backslash; empty when unknown.
std::wstring ModuleFolder(HMODULE module = nullptr);
// The part of a path up to and with its last backslash; empty when it has none.
std::wstring FolderOfPath(std::wstring_view path);

}  // namespace nqx::files
