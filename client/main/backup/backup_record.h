// One record of the backup index "_backup.auv" and the index header. The layouts are the file
// format itself: little-endian, fields back to back, read and written field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#pragma pack(push, 1)

struct tagBACKUPRECORD {
    int64_t time;       // creation, seconds since 1970-01-01 UTC
    char firmware[16];  // UTF-8, NUL-terminated: the token's firmware version at the time
    char serial[18];    // UTF-8, NUL-terminated: the token's serial number
    int32_t noteCount;  // secure notes stored on the token
    int32_t bookCount;  // password items stored on the token
    char name[52];      // UTF-8, NUL-terminated
    char note[1540];    // UTF-8, NUL-terminated
    char fileName[32];  // ASCII, NUL-terminated: the backup file in the data folder
};

struct tagBACKUPINDEXHEADER {
    char magic[4];  // "KTRS"
    uint32_t version;
    uint32_t count;  // records that follow, newest first
    uint32_t reserved;
};

#pragma pack(pop)

static_assert(sizeof(tagBACKUPRECORD) == 1674);
static_assert(offsetof(tagBACKUPRECORD, time) == 0);
static_assert(offsetof(tagBACKUPRECORD, firmware) == 8);
static_assert(offsetof(tagBACKUPRECORD, serial) == 24);
static_assert(offsetof(tagBACKUPRECORD, noteCount) == 42);
static_assert(offsetof(tagBACKUPRECORD, bookCount) == 46);
static_assert(offsetof(tagBACKUPRECORD, name) == 50);
static_assert(offsetof(tagBACKUPRECORD, note) == 102);
static_assert(offsetof(tagBACKUPRECORD, fileName) == 1642);
static_assert(sizeof(tagBACKUPINDEXHEADER) == 16);
static_assert(offsetof(tagBACKUPINDEXHEADER, version) == 4);
static_assert(offsetof(tagBACKUPINDEXHEADER, count) == 8);
static_assert(offsetof(tagBACKUPINDEXHEADER, reserved) == 12);

namespace nqx::client {

inline constexpr char kBackupIndexMagic[4] = {'K', 'T', 'R', 'S'};
inline constexpr uint32_t kBackupIndexVersion = 0x01020000;
inline constexpr uint32_t kMaxBackupRecords = 999;
inline constexpr size_t kBackupRecordSize = sizeof(tagBACKUPRECORD);
inline constexpr size_t kBackupIndexHeaderSize = sizeof(tagBACKUPINDEXHEADER);

// What a backup run knows when it builds its record.
struct BackupRecordFields {
    int64_t time = 0;
    std::wstring firmware;
    std::wstring serial;
    int32_t noteCount = 0;
    int32_t bookCount = 0;
    std::wstring name;
    std::wstring note;
    std::string fileName;
};

// Texts are stored as UTF-8 with their terminator and zeros after it; a text longer than its field
// is cut at a character boundary so that the terminator always fits.
tagBACKUPRECORD MakeBackupRecord(const BackupRecordFields& fields);

// A text field up to its terminator (or its end, for a field read from a damaged file).
template <size_t N>
std::string_view RecordText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return {field, n};
}

}  // namespace nqx::client
