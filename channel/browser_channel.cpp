/*
 * Implements the record helpers of the browser channel: writing and reading GBK text fields, the
 * writer stamp in the reserved bytes, the test for a live request or credentials, and the wipes.
 * PutWriterStamp and ReadWriterStamp share one little-endian layout at the start of reserved, so a
 * reader gets back what a writer put, and any other content there reads as no stamp.
 */
#include "browser_channel.h"

#include <windows.h>

#include <cstring>
#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqx::channel {

namespace {

constexpr uint32_t kStampMagic = 0x5758514E;  // "NQXW"

std::span<uint8_t> Reserved(tagBHOFILLINFO& record) {
    return {reinterpret_cast<uint8_t*>(record.reserved), sizeof(record.reserved)};
}

bool AnyByte(const char* field, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (field[i] != 0) return true;
    }
    return false;
}

// Any byte from 0x81 to 0xFE is taken to start a two-byte character; the byte after it is not
// examined.
bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

}  // namespace

void PutFieldBytes(char* field, size_t size, std::string_view gbk) {
    std::memset(field, 0, size);
    // A zero-size field gets nothing, which also keeps size - 1 below from wrapping around.
    if (size == 0) return;
    size_t end = 0;
    while (end < gbk.size()) {
        const size_t width = IsGbkLeadByte(static_cast<unsigned char>(gbk[end])) ? 2 : 1;
        // Text may fill size - 1 bytes, leaving room for the NUL. With size 4 and text "a", a
        // two-byte character, "b": end goes to 1, then 3, then "b" would reach 4 > 3, so 3 bytes
        // are copied. A lead byte that is the text's last byte also stops the loop.
        if (end + width > size - 1 || end + width > gbk.size()) break;
        end += width;
    }
    std::memcpy(field, gbk.data(), end);
}

std::string_view FieldTextBytes(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : size);
}

void PutWriterStamp(tagBHOFILLINFO& record, const WriterStamp& stamp) {
    // Clearing first leaves every byte after the 24-byte stamp zero.
    std::memset(record.reserved, 0, sizeof(record.reserved));
    ByteWriter out(Reserved(record));
    out.WriteU32Le(kStampMagic);
    out.WriteU32Le(stamp.processId);
    out.WriteU64Le(stamp.processCreated);
    out.WriteU64Le(stamp.deadline);
}

std::optional<WriterStamp> ReadWriterStamp(const tagBHOFILLINFO& record) {
    ByteReader in(reinterpret_cast<const uint8_t*>(record.reserved), sizeof(record.reserved));
    uint32_t magic = 0;
    WriterStamp stamp;
    if (!in.ReadU32Le(&magic) || magic != kStampMagic || !in.ReadU32Le(&stamp.processId) ||
        !in.ReadU64Le(&stamp.processCreated) || !in.ReadU64Le(&stamp.deadline)) {
        return std::nullopt;
    }
    return stamp;
}

bool HoldsRequestOrCredentials(const tagBHOFILLINFO& record) {
    return record.code == FILL_CODE_REQUEST || AnyByte(record.account, sizeof(record.account)) ||
           AnyByte(record.password, sizeof(record.password));
}

void WipeCredentials(tagBHOFILLINFO& record) {
    ::SecureZeroMemory(record.account, sizeof(record.account));
    ::SecureZeroMemory(record.password, sizeof(record.password));
}

void WipeRecord(tagBHOFILLINFO& record) {
    ::SecureZeroMemory(&record, sizeof(record));
}

}  // namespace nqx::channel
