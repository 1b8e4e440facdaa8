// When the scheduled backup is due, and the interval choices the settings window stores for it.
#pragma once

#include <cstdint>
#include <string>

// One entry of the interval list: shown text and the days stored under "BackupInterval".
struct BackupIntervalChoice {
    const wchar_t* text;
    const wchar_t* days;
};
inline constexpr BackupIntervalChoice kBackupIntervals[] = {
    {L"每次启动", L"0"}, {L"一周", L"7"},   {L"两周", L"14"},  {L"一个月", L"30"},
    {L"两个月", L"60"},  {L"半年", L"182"}, {L"一年", L"365"},
};
inline constexpr int kDefaultBackupIntervalIndex = 1;  // one week

// The list index of a stored interval; anything not in the list (empty, letters, 5) is one week.
int BackupIntervalIndex(const std::wstring& stored);

// The decimal value at the start of a stored text (leading spaces and a sign allowed), 0 when it
// holds none; values beyond 32 bits are clamped rather than wrapped.
int32_t ParseSettingNumber(const std::wstring& text);

// Due once more than interval days have passed since the previous backup (a time in the future,
// after the clock was set back, is due too rather than never).
bool IsBackupDue(int64_t now, int64_t previous, int32_t intervalDays);
