// Where downloaded code lands: a folder in the user's own data folder ("Updates" in the data
// folder, which only the user's account writes), under names that cannot climb out of it or name
// a device.
#pragma once

#include <string>
#include <string_view>

// The folder (created when missing); empty when the data folder is unknown.
std::wstring DownloadFolder();

// A name of letters, digits, '.', '_' and '-', 1 to 64 characters, not starting with '.', ending
// in extension (case-insensitive), and not a device name.
bool IsSafeDownloadName(std::wstring_view name, std::wstring_view extension);

// The part of url after its last '/' (without a query) when it is a safe name, else fallback.
std::wstring DownloadNameOf(std::wstring_view url, std::wstring_view extension, std::wstring_view fallback);

// A new empty file of folder with the prefix "NQL" (GetTempFileName); empty on failure.
std::wstring NewDownloadFile(const std::wstring& folder);
