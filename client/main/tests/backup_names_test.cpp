/*
 * Tests the backup naming rules: the file name made from a local time, the check that decides
 * whether a name from the index may be opened in the data folder, and the name and note texts of
 * an automatic backup.
 */
#include "backup/backup_names.h"

#include <gtest/gtest.h>

namespace nqx::client {
namespace {

TEST(BackupNames, FileNameIsTheLocalTimeInFourteenDigits) {
    // Year, month, day, hour, minute and second, each zero-padded to its width, then .auv.
    EXPECT_EQ(BackupFileNameFor({2017, 5, 6, 7, 8, 9}), "20170506070809.auv");
}

TEST(BackupNames, AcceptsOnlyPlainAuvNamesOfTheDataFolder) {
    struct Case {
        const char* name;
        bool plain;
    };
    // A plain name ends in .auv in any case and is ASCII without separators, colons, '?', control
    // characters, '..' or a leading dot. It is not the index, and not a device name even with
    // spaces or a further extension before .auv. It fits in 31 bytes.
    const Case cases[] = {
        {"20170506070809.auv", true},
        {"my backup.AUV", true},
        {"", false},
        {".auv", false},
        {"20170506070809.bak", false},
        {"../20170506070809.auv", false},
        {"..\\x.auv", false},
        {"sub/x.auv", false},
        {"sub\\x.auv", false},
        {"C:x.auv", false},
        {"x.auv:stream", false},
        {"a..b.auv", false},
        {".hidden.auv", false},
        {"_backup.auv", false},  // the index itself
        {"_BACKUP.AUV", false},
        {"CON.auv", false},
        {"nul.1.auv", false},
        {"com1.auv", false},
        {"console.auv", true},
        {"NUL .x.auv", false},  // Windows drops the spaces before the dot
        {"CON .a.auv", false},
        {"COM1 .z.auv", false},
        {"aux  .auv", false},
        {"lpt1.auv", false},
        {"conout$.auv", false},
        {"con_x.auv", true},
        {"x?.auv", false},
        {"tab\t.auv", false},
        {"\xE5\xA4\x87.auv", false},                  // the field is ASCII
        {"0123456789012345678901234567.auv", false},  // 32 bytes: no room for the terminator
        {"012345678901234567890123456.auv", true},    // 31 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlainBackupFileName(c.name), c.plain) << c.name;
}

TEST(BackupNames, AutomaticBackupTextsCarryTheLocalTime) {
    const BackupTexts texts = AutomaticBackupTexts({2024, 1, 2, 3, 4, 5});
    EXPECT_EQ(texts.name, L"备份20240102030405");
    EXPECT_EQ(texts.note, L"由定时备份生成的自动备份。\r\n备份于2024/01/02 03:04:05");
}

}  // namespace
}  // namespace nqx::client
