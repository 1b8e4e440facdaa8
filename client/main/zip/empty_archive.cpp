/*
 * Recognises an archive made of one end record that lists no entries, from a buffer or from a file
 * read up to a bound. IsEmptyArchiveFile reads at most one byte more than the largest such archive
 * and passes what it read to IsEmptyArchive. IsEmptyArchive reads the fixed fields little-endian
 * and requires every count, size and offset to be zero, with only the declared comment after them.
 */
#include "zip/empty_archive.h"

#include <vector>

#include "base/byte_reader.h"
#include "files/file_io.h"

namespace nqx::client {

using namespace nqx::files;
namespace {

constexpr uint32_t kEndRecordSignature = 0x06054B50;
// The fixed fields read below: 4 + 2·4 + 4 + 4 + 2 = 22 bytes.
constexpr size_t kEndRecordSize = 22;
// A 16-bit comment length caps the comment at 65535 bytes.
constexpr size_t kMaxCommentSize = 0xFFFF;

}  // namespace

bool IsEmptyArchive(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    uint32_t signature = 0, centralSize = 0, centralOffset = 0;
    uint16_t disk = 0, centralDisk = 0, diskEntries = 0, entries = 0, commentSize = 0;
    if (!in.ReadU32Le(&signature) || !in.ReadU16Le(&disk) || !in.ReadU16Le(&centralDisk) ||
        !in.ReadU16Le(&diskEntries) || !in.ReadU16Le(&entries) || !in.ReadU32Le(&centralSize) ||
        !in.ReadU32Le(&centralOffset) || !in.ReadU16Le(&commentSize))
        return false;
    // The remaining-bytes check rejects a short comment and anything after it: 22 bytes plus 3
    // more pass only when commentSize is 3.
    return signature == kEndRecordSignature && disk == 0 && centralDisk == 0 && diskEntries == 0 &&
           entries == 0 && centralSize == 0 && centralOffset == 0 && in.remaining() == commentSize;
}

bool IsEmptyArchiveFile(const std::wstring& path) {
    InputFile file;
    if (!file.Open(path)) return false;
    // One byte more than the largest empty archive tells a larger file apart.
    std::vector<uint8_t> bytes(kEndRecordSize + kMaxCommentSize + 1);
    size_t total = 0;
    for (;;) {
        size_t got = 0;
        // A failed read refuses the file.
        if (!file.Read(bytes.data() + total, bytes.size() - total, &got)) return false;
        // A full buffer of 65558 bytes leaves 65536 after the fields, more than any comment
        // length, so the archive is refused.
        if (got == 0 || (total += got) == bytes.size()) break;
    }
    bytes.resize(total);
    return IsEmptyArchive(bytes);
}

}  // namespace nqx::client
