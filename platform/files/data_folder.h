// The user's data folder, found by one rule for every module: the shell's application-data folder
// (CSIDL_APPDATA) followed by "\Norqal". The APPDATA environment variable is never read: a
// process started with another value must still find the same folder as every other module.
#pragma once

#include <string>
#include <string_view>

namespace nqx::files {

// The user's application-data folder as the shell names it (not created); empty when it cannot.
// Test seam: a build with the virtual token takes the folder named by NQX_TEST_APPDATA instead
// when that variable is set, so test programs (and the programs they start) run side by side,
// each on a data folder of its own. Builds without the virtual token never read it.
std::wstring AppDataFolder();

// `appData` + "\Norqal", created (one level) when missing. Empty when `appData` is empty: an
// unresolved folder must never turn into a folder at the root of the current drive.
std::wstring EnsureDataFolder(std::wstring_view appData);

// EnsureDataFolder(AppDataFolder()), without a trailing backslash.
std::wstring DataFolder();

}  // namespace nqx::files
