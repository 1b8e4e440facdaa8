// Names of the backup files and the texts of automatic backups.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace nqx::client {

inline constexpr wchar_t kBackupIndexFileName[] = L"_backup.auv";

// "%04d%02d%02d%02d%02d%02d" of the local time: the backup file's name without ".auv".
std::string BackupTimeStamp(const LocalTime& time);
// The stamp and ".auv".
std::string BackupFileNameFor(const LocalTime& time);

// A file name read from the index names a file of the data folder only when it is a plain
// "*.auv" name: no separators, no drive, no "..", no device name, and not the index itself.
bool IsPlainBackupFileName(std::string_view name);

struct BackupTexts {
    std::wstring name;
    std::wstring note;
};
// Name and note of a backup that the schedule or a firmware upgrade started.
BackupTexts AutomaticBackupTexts(const LocalTime& time);

}  // namespace nqx::client
