// The two folders of the library: the application folder (where the running program lives, with
// the client's "res" and "common" folders beside it) and the data folder in application data.
#pragma once

#include <string>
#include <string_view>

namespace nqx::prefstore {

// Full path of the running program's file; empty when the system cannot give it.
std::wstring ProcessModulePath();

// The folder of a file path, trailing backslash included; empty when the path has no folder.
std::wstring FolderOf(std::wstring_view filePath);

// The user's application-data folder (not created); empty when the system cannot name it.
std::wstring AppDataFolder();

// `appData` + "\Norqal", created (one level) when missing. Empty when `appData` is empty: an
// unresolved folder must never turn into a folder at the root of the current drive.
std::wstring EnsureDataFolder(std::wstring_view appData);

// EnsureDataFolder(AppDataFolder()).
std::wstring DataFolder();

}  // namespace nqx::prefstore
