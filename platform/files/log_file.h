// The diagnostic log files: kept in the user's Documents folder, appended to and never truncated,
// written by every module alike.
#pragma once

#include <string>
#include <string_view>

namespace nqx::files {

// The user's Documents folder (the shell's personal folder, created when missing; on the host
// $HOME/Documents), without a trailing separator; empty when it cannot be found.
std::wstring DocumentsFolder();
// DocumentsFolder() joined with name; empty when the folder is unknown.
std::wstring LogFilePath(std::wstring_view name);
// Appends text at the file's end, creating the file when missing, shared for reading while it is
// open and closed afterwards. False when it cannot be opened or written whole.
bool AppendToFile(const std::wstring& path, std::string_view text);

}  // namespace nqx::files
