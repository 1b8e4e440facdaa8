/*
 * Reads and writes a backup index: a 16-byte header (4-byte magic, version, record count, reserved
 * word) followed by fixed-size little-endian records. Parsing marks a short or mismatched header,
 * or a count above kMaxBackupRecords, as corrupt, and a record stream that runs out as truncated.
 * Serializing writes at most kMaxBackupRecords records, and PrependNewest trims from the back so
 * the newest fits first.
 */
#include "backup/backup_index_format.h"

#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::client {
namespace {

// Copies exactly N bytes, then forces the last byte to NUL, so a field filled to its full width
// loses its last character but never yields an unterminated string.
template <size_t N>
bool ReadText(ByteReader* in, char (&field)[N]) {
    if (!in->CopyBytes(field, N)) return false;
    field[N - 1] = '\0';
    return true;
}

// Read as unsigned and then cast, so 0xFFFFFFFF becomes -1.
bool ReadI32(ByteReader* in, int32_t* out) {
    uint32_t v = 0;
    if (!in->ReadU32Le(&v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ReadRecord(ByteReader* in, tagBACKUPRECORD* record) {
    uint64_t time = 0;
    if (!in->ReadU64Le(&time)) return false;
    record->time = static_cast<int64_t>(time);
    // The packed counts are read through locals: their addresses are not aligned.
    int32_t noteCount = 0, bookCount = 0;
    // The field order here must match WriteRecord exactly. Short-circuiting stops at the first
    // field that runs past the end, which can leave the record partly filled.
    if (!ReadText(in, record->firmware) || !ReadText(in, record->serial) || !ReadI32(in, &noteCount) ||
        !ReadI32(in, &bookCount) || !ReadText(in, record->name) || !ReadText(in, record->note) ||
        !ReadText(in, record->fileName))
        return false;
    record->noteCount = noteCount;
    record->bookCount = bookCount;
    return true;
}

void WriteRecord(ByteWriter* out, const tagBACKUPRECORD& record) {
    out->WriteU64Le(static_cast<uint64_t>(record.time));
    out->WriteBytes(record.firmware, sizeof record.firmware);
    out->WriteBytes(record.serial, sizeof record.serial);
    out->WriteU32Le(static_cast<uint32_t>(record.noteCount));
    out->WriteU32Le(static_cast<uint32_t>(record.bookCount));
    out->WriteBytes(record.name, sizeof record.name);
    out->WriteBytes(record.note, sizeof record.note);
    out->WriteBytes(record.fileName, sizeof record.fileName);
}

}  // namespace

ParsedBackupIndex ParseBackupIndex(std::span<const uint8_t> bytes) {
    ParsedBackupIndex parsed;
    ByteReader in(bytes);
    char magic[4];
    uint32_t version = 0, count = 0, reserved = 0;
    if (!in.CopyBytes(magic, sizeof magic) || !in.ReadU32Le(&version) || !in.ReadU32Le(&count) ||
        !in.ReadU32Le(&reserved) || std::memcmp(magic, kBackupIndexMagic, sizeof magic) != 0 ||
        version != kBackupIndexVersion || count > kMaxBackupRecords) {
        parsed.result = IndexParseResult::kCorrupt;
        return parsed;
    }
    // The count was already capped above, so a forged header cannot make this allocation
    // unbounded.
    parsed.records.resize(count);
    for (tagBACKUPRECORD& record : parsed.records) {
        if (!ReadRecord(&in, &record)) {
            // One bad record discards all of them, so a caller never sees a partial list.
            parsed.records.clear();
            parsed.result = IndexParseResult::kTruncated;
            return parsed;
        }
    }
    return parsed;
}

std::vector<uint8_t> SerializeBackupIndex(std::span<const tagBACKUPRECORD> records) {
    // Records past the cap are silently left out; with PrependNewest these are the ones at the
    // back.
    const size_t count = records.size() < kMaxBackupRecords ? records.size() : kMaxBackupRecords;
    ByteWriter out;
    out.WriteBytes(kBackupIndexMagic, sizeof kBackupIndexMagic);
    out.WriteU32Le(kBackupIndexVersion);
    out.WriteU32Le(static_cast<uint32_t>(count));
    // The reserved word is written as zero; parsing reads it but does not check it.
    out.WriteU32Le(0);
    for (size_t i = 0; i < count; ++i) WriteRecord(&out, records[i]);
    return out.Take();
}

std::vector<tagBACKUPRECORD> PrependNewest(std::vector<tagBACKUPRECORD>* records,
                                           const tagBACKUPRECORD& newest) {
    std::vector<tagBACKUPRECORD> dropped;
    // Pops from the back until one slot is free. At size max+2 this drops three records, listed in
    // dropped in the order they were popped.
    while (records->size() >= kMaxBackupRecords) {
        dropped.push_back(records->back());
        records->pop_back();
    }
    records->insert(records->begin(), newest);
    return dropped;
}

}  // namespace nqx::client
