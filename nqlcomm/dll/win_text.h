// Text conversions and file helpers of the DLL.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqlcomm {

std::wstring Utf8ToWide(std::string_view text);
// Reads a whole file, refusing files above maxBytes.
std::optional<std::vector<char>> ReadWholeFile(const std::wstring& path, size_t maxBytes);
// Writes through a temporary file and a rename, so a reader never sees half a file.
bool ReplaceFileContents(const std::wstring& path, const void* data, size_t size);
// The client's data folder: the user's application-data folder + "\Norqal", created on demand.
std::wstring DataFolder();
void DebugLine(const wchar_t* text);

}  // namespace nqlcomm
