// Screenshots for window tests: the whole test display as a PNG in the build folder's
// "screenshots" folder (NQX_SCREENSHOT_DIR, set by scripts/wine-run).
#pragma once

#include <string>

namespace nqx::test {

// Saves the display as <dir>\<name>.png; returns the file's path, or an empty string on failure.
std::wstring SaveScreenshot(const std::wstring& name);

}  // namespace nqx::test
