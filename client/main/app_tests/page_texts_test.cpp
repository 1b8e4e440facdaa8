// The overview's and the backup details' texts from a token information record and a backup
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "page_texts.h"
#include "page_usage_bar.h"

namespace {

// Put copies at most N-1 bytes and writes no terminator. It relies on the field having been zeroed
// beforehand. For example, a 30-byte text put into a char[21] copies 20 bytes, and the last byte
// stays zero.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    const size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
}

// The record starts value-initialised, so every field Put leaves short stays terminated. The fixed
// firmware and the counts 7 and 42 are what CountsFirmwareSerialAndNote expects to read back as
// texts.
tagBACKUPRECORD Record(const char* name, const char* note, const char* serial = "NQ16000000000001") {
    tagBACKUPRECORD record{};
    Put(record.name, name);
    Put(record.note, note);
    Put(record.serial, serial);
    Put(record.firmware, "1.02.003");
    record.noteCount = 7;
    record.bookCount = 42;
    return record;
}

// Every case fills all the info fields. Only the flags decide which texts show: with no flag the
// serial row reads kTextNoTokenInfo, with DEVICEINFO_SERIAL_VALID the serial shows in groups of
// four but there is no model, and only DEVICEINFO_INFO_VALID brings in the model and counters.
TEST(OverviewTexts, WithoutInformationTheRowsAreEmptyAndCountersReadZeroOfHundred) {
    struct Case {
        uint32_t flags;
        const wchar_t* serial;
        const wchar_t* model;
    } cases[] = {
        {0, kTextNoTokenInfo, L""},
        {DEVICEINFO_SERIAL_VALID, L"NQ16 0000 0000 0001", L""},
        {DEVICEINFO_SERIAL_VALID | DEVICEINFO_INFO_VALID, L"NQ16 0000 0000 0001", L"N6E-7702"},
    };
    for (const Case& c : cases) {
        tagDEVICEINFO info{};
        info.dwFlags = c.flags;
        wcscpy(info.szSerial, L"NQ16000000000001");
        wcscpy(info.szModel, L"N6E-7702");
        wcscpy(info.szFirmware, L"1.02.003");
        info.nBookCount = 12;
        info.nBookCapacity = 300;
        info.nNoteCount = 3;
        info.nNoteCapacity = 50;
        info.nScreenOffSeconds = 30;
        info.nPowerOffSeconds = 120;
        const OverviewTexts texts = OverviewTextsFor(info);
        EXPECT_EQ(texts.serial, c.serial) << c.flags;
        EXPECT_EQ(texts.model, c.model) << c.flags;
        if (c.flags & DEVICEINFO_INFO_VALID) {
            EXPECT_EQ(texts.screenOff, L"30 秒");
            EXPECT_EQ(texts.powerOff, L"120 秒");
            EXPECT_EQ(texts.firmware, L"1.02.003");
            EXPECT_EQ(texts.items.text, L"12/300");
            EXPECT_EQ(texts.items.capacity, 300);
            EXPECT_EQ(texts.notes.text, L"3/50");
            EXPECT_EQ(texts.notes.count, 3);
        } else {
            // Without DEVICEINFO_INFO_VALID the counters ignore the 12/300 held in info and fall
            // back to 0 of 100.
            EXPECT_TRUE(texts.firmware.empty() && texts.screenOff.empty() && texts.powerOff.empty());
            EXPECT_EQ(texts.items.text, L"0/100");
            EXPECT_EQ(texts.notes.text, L"0/100");
            EXPECT_EQ(texts.items.count, 0);
            EXPECT_EQ(texts.items.capacity, 100);
        }
    }
}

// The lag is subtracted from the PC time, so a lag of 61 equals a PC time 61 seconds earlier. The
// text always has 19 characters. A lag of 0xFFFFFFFF acts as -1, giving now + 1.
TEST(OverviewTexts, TokenClockIsThePcTimeMinusHowFarTheTokenIsBehind) {
    const int64_t now = 1765700000;
    EXPECT_EQ(TokenClockText(now, 0).size(), 19u);
    EXPECT_EQ(TokenClockText(now, 3600).substr(0, 11), TokenClockText(now - 3600, 0).substr(0, 11));
    EXPECT_EQ(TokenClockText(now, 61), TokenClockText(now - 61, 0));
    EXPECT_NE(TokenClockText(now, 1), TokenClockText(now, 0));
    // A token one second ahead of the PC.
    EXPECT_EQ(TokenClockText(now, 0xFFFFFFFFu), TokenClockText(now + 1, 0));
}

// The limit counts characters, not bytes. Twenty characters stay whole, and twenty-one become the
// first twenty plus "...". Sixteen Chinese characters take 48 UTF-8 bytes yet are not cut.
TEST(BackupDetails, NameIsCutAfterTwentyCharacters) {
    struct Case {
        const char* name;
        const wchar_t* shown;
    } cases[] = {
        {"12345678901234567890", L"12345678901234567890"},
        {"123456789012345678901", L"12345678901234567890..."},
        // Sixteen Chinese characters, the longest name a window lets through, whole.
        {"一二三四五六七八九十一二三四五六", L"一二三四五六七八九十一二三四五六"},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupDetailsFor(Record(c.name, "")).name, c.shown) << c.name;
}

TEST(BackupDetails, CountsFirmwareSerialAndNote) {
    // The note mixes bare \r, bare \n and \r\n. Each line break comes back as \r\n.
    const BackupDetailTexts texts = BackupDetailsFor(Record("周备份", "第一行\r第二行\n第三行\r\n第四行"));
    EXPECT_EQ(texts.notes, L"7");
    EXPECT_EQ(texts.items, L"42");
    EXPECT_EQ(texts.firmware, L"1.02.003");
    EXPECT_EQ(texts.serial, L"NQ16 0000 0000 0001");
    EXPECT_EQ(texts.note, L"第一行\r\n第二行\r\n第三行\r\n第四行");
    EXPECT_FALSE(texts.noteScrollBar);

    // A serial a token never has is shown as stored rather than dropped.
    EXPECT_EQ(BackupDetailsFor(Record("x", "", "NQ160000000000012")).serial, L"NQ160000000000012");
}

// The note gets a scroll bar from 56 characters up: 55 'a' get none and 56 get one.
TEST(BackupDetails, NoteScrollBarFromFiftySixCharacters) {
    EXPECT_FALSE(BackupDetailsFor(Record("x", std::string(55, 'a').c_str())).noteScrollBar);
    EXPECT_TRUE(BackupDetailsFor(Record("x", std::string(56, 'a').c_str())).noteScrollBar);
}

// Every byte is 'z' and no field has a terminator. Each text still stops at its own field: the
// name at 20 characters plus "...", the firmware at 16, and the note at kNoteLength.
TEST(BackupDetails, DamagedRecordTextsStayInsideTheirFields) {
    tagBACKUPRECORD record{};
    std::memset(&record, 'z', sizeof record);  // no terminator anywhere
    const BackupDetailTexts texts = BackupDetailsFor(record);
    EXPECT_EQ(texts.name, std::wstring(20, L'z') + L"...");
    EXPECT_EQ(texts.firmware, std::wstring(16, L'z'));
    EXPECT_EQ(texts.note, std::wstring(kNoteLength, L'z'));
}

}  // namespace

namespace {

// FilledHeight scales pos within the range to the given height, so 50 of 0..100 fills 112 of 224.
// Positions past the upper bound fill fully, and positions below zero fill nothing. An empty range
// (0..0 or 10..10) gives 0. One of 1000 gives 0.224, which rounds down to 0.
TEST(UsageBar, FillFollowsThePositionWithinItsRange) {
    struct Case {
        int lower, upper, pos, filled;
    } cases[] = {
        {0, 100, 50, 112}, {0, 100, 0, 0}, {0, 100, 100, 224}, {0, 100, 250, 224},  // past the capacity: full
        {0, 100, -5, 0},   {0, 0, 10, 0},  {10, 10, 10, 0},    {0, 1000, 1, 0},
    };
    for (const Case& c : cases) {
        UsageBar bar;
        bar.SetRange32(c.lower, c.upper);
        bar.SetPos(c.pos);
        EXPECT_EQ(bar.FilledHeight(224), c.filled) << c.lower << ".." << c.upper << " at " << c.pos;
    }
}

}  // namespace
