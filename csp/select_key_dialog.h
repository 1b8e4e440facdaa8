// Dialog 2000: the user picks one of several plugged-in tokens for a new container.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace nqx::csp {

inline constexpr int IDD_SELECT_KEY = 2000;
inline constexpr int IDC_KEY_LIST = 2000;
inline constexpr size_t kMaxListedTokens = 8;

// IDOK with the chosen index, or IDCANCEL. Modal on the calling thread.
INT_PTR ShowSelectKeyDialog(const std::vector<std::string>& labels, size_t* chosen);

}  // namespace nqx::csp
