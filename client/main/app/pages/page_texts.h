// What the device overview and the backup details show, as texts: pure rules over the token
// information record and a backup record, so the pages only place them.
#pragma once

#include <cstdint>
#include <string>

#include "NQLComm.h"
#include "backup/backup_record.h"

inline constexpr wchar_t kTextNoTokenInfo[] = L"无法获取Norqal信息。";

// A usage counter and its bar: "%d/%d", range 0 to capacity, position count.
struct UsageCount {
    int count = 0;
    int capacity = 100;
    std::wstring text = L"0/100";
};

struct OverviewTexts {
    std::wstring serial, model, screenOff, powerOff, firmware;
    UsageCount items, notes;
};

// Without the information flag the five texts stay empty and both counters read "0/100".
OverviewTexts OverviewTextsFor(const tagDEVICEINFO& info);

// The token's clock: the local time of now minus how far the token's clock is behind, in the
// token's 32-bit seconds.
std::wstring TokenClockText(int64_t now, uint32_t behindSeconds);

struct BackupDetailTexts {
    std::wstring name, notes, items, firmware, serial, note;
    bool noteScrollBar = false;
};

inline constexpr size_t kShownNameLength = 20;
inline constexpr size_t kNoteLength = 512;

BackupDetailTexts BackupDetailsFor(const tagBACKUPRECORD& record);

// Line ends as the multi-line note field shows them: CR LF.
std::wstring WithCrLf(std::wstring_view text);
