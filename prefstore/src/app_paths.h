// The application folder: where the running program lives, with the client's "res" and "common"
// folders beside it. The data folder is the shared one (files/data_folder.h).
#pragma once

#include <string>
#include <string_view>

namespace nqx::prefstore {

// Full path of the running program's file; empty when the system cannot give it.
std::wstring ProcessModulePath();

// The folder of a file path, trailing backslash included; empty when the path has no folder.
std::wstring FolderOf(std::wstring_view filePath);

}  // namespace nqx::prefstore
