/*
 * Builds an index record from the wide-text fields of a backup run, converting each text to UTF-8
 * and cutting it to fit its fixed field.
 */
#include "backup/backup_record.h"

#include <cstring>

#include "text/utf8.h"

namespace nqx::client {

using namespace nqx::text;
namespace {

template <size_t N>
void StoreText(char (&field)[N], std::string_view text) {
    // N - 1 leaves room for the terminator: a 52-byte name field takes at most 51 bytes of whole
    // characters.
    const std::string_view fitting = Utf8PrefixWithin(text, N - 1);
    // Zeroing the whole field first supplies both the terminator and the zero padding after the
    // text.
    std::memset(field, 0, N);
    std::memcpy(field, fitting.data(), fitting.size());
}

}  // namespace

tagBACKUPRECORD MakeBackupRecord(const BackupRecordFields& fields) {
    tagBACKUPRECORD record{};
    record.time = fields.time;
    StoreText(record.firmware, WideToUtf8(fields.firmware));
    StoreText(record.serial, WideToUtf8(fields.serial));
    record.noteCount = fields.noteCount;
    record.bookCount = fields.bookCount;
    StoreText(record.name, WideToUtf8(fields.name));
    StoreText(record.note, WideToUtf8(fields.note));
    // The file name is already narrow and goes in as given, cut to 31 bytes.
    StoreText(record.fileName, fields.fileName);
    return record;
}

}  // namespace nqx::client
