// Whole-file replacement that never leaves a partly written file behind.
#pragma once

#include <string>
#include <string_view>

namespace nqx::prefstore {

// Writes `bytes` to a temporary file beside `path`, flushes it and renames it over `path`.
// On failure `path` is unchanged and the temporary file is removed.
bool ReplaceFileContents(const std::wstring& path, std::string_view bytes);

}  // namespace nqx::prefstore
