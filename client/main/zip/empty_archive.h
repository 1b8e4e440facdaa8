// An archive without entries is only its end record. minizip's search for that record never looks
// at the first bytes of the file, so it refuses such an archive; the zip utilities recognise it here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nqx::client {

// Exactly one end-of-central-directory record that announces no entries (and its comment).
bool IsEmptyArchive(std::span<const uint8_t> bytes);
bool IsEmptyArchiveFile(const std::wstring& path);

}  // namespace nqx::client
