// The backup index "_backup.auv" as bytes: a 16-byte header and up to 999 records, newest first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backup/backup_record.h"

namespace nqx::client {

enum class IndexParseResult {
    kValid,      // header and every record read back (count 0 included)
    kCorrupt,    // wrong magic or version, a count above 999, or a short header
    kTruncated,  // a valid header announcing more records than the file holds
};

struct ParsedBackupIndex {
    IndexParseResult result = IndexParseResult::kValid;
    std::vector<tagBACKUPRECORD> records;  // empty unless kValid
};

// Bytes after the last announced record are ignored. Text fields of the records are always
// NUL-terminated afterwards, whatever the file held.
ParsedBackupIndex ParseBackupIndex(std::span<const uint8_t> bytes);

// Header "KTRS", 0x01020000, count, 0, then the records. At most kMaxBackupRecords records.
std::vector<uint8_t> SerializeBackupIndex(std::span<const tagBACKUPRECORD> records);

// Puts the newest record first; when the index is full, the oldest records make room and are
// returned (their backup files stay where they are).
std::vector<tagBACKUPRECORD> PrependNewest(std::vector<tagBACKUPRECORD>* records,
                                           const tagBACKUPRECORD& newest);

}  // namespace nqx::client
