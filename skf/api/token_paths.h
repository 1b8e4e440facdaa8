// The token interfaces among the CD-ROM device interfaces, with the debugger texts of the misses,
// and their paths as a multi-string.
#pragma once

#include <string>
#include <vector>

#include "token_access.h"

namespace nqx::skf {

inline constexpr size_t kMaxTokenPaths = 16;
inline constexpr size_t kMaxPathLength = 259;

// Paths longer than a list entry holds are skipped, not cut.
std::vector<std::string> FindTokenDevices(TokenAccess& access);
// Each path NUL-terminated, then one more NUL.
std::string MultiString(const std::vector<std::string>& paths);

}  // namespace nqx::skf
