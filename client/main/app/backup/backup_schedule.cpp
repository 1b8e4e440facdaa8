/*
 * Decides when the scheduled backup is due and maps a stored interval text to its entry in the
 * interval list. The list lookup relies on ParseSettingNumber.
 */
#include "backup_schedule.h"

#include <cwctype>
#include <limits>

int BackupIntervalIndex(const std::wstring& stored) {
    // "0" is the first entry, but an empty or unreadable text reads as 0 too and means one week.
    const size_t first = stored.find_first_not_of(L' ');
    // Only a digit after the spaces counts, so a signed text such as "+7" or "-7" also gets one
    // week.
    if (first == std::wstring::npos || !std::iswdigit(stored[first])) return kDefaultBackupIntervalIndex;
    const int32_t days = ParseSettingNumber(stored);
    int index = 0;
    for (const BackupIntervalChoice& choice : kBackupIntervals) {
        // The parsed value is compared with each entry's own parsed days, so "7abc" or " 7" still
        // finds the one-week entry at index 1.
        if (days == ParseSettingNumber(choice.days)) return index;
        ++index;
    }
    return kDefaultBackupIntervalIndex;
}

int32_t ParseSettingNumber(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Reading stops at the clamp, so "99999999999" gives 2147483647; a minus sign then gives
        // -2147483647.
        if (value > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max();
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsBackupDue(int64_t now, int64_t previous, int32_t intervalDays) {
    if (previous > now) return true;
    // The comparison is strict: with 7 days, exactly 604800 seconds elapsed is not yet due. An
    // interval of 0 is due once any second has passed.
    return now - previous > static_cast<int64_t>(intervalDays) * 86400;
}
