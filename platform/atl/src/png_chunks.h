// The chunk walk shared by the PNG readers: a chunk is a 4-byte big-endian length, a 4-byte type,
// its data and a 4-byte CRC (not checked here; the decoders check what they take).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "base/byte_reader.h"

namespace nqx::atl {

inline constexpr size_t kPngChunkFrame = 12;  // length, type and CRC around the data

struct PngChunkHead {
    uint32_t length = 0;
    uint8_t type[4] = {};

    bool Is(const char (&name)[5]) const { return std::memcmp(type, name, 4) == 0; }
    bool Critical() const { return (type[0] & 0x20) == 0; }
};

// The length and type of the next chunk, when at least a whole empty chunk is left; the cursor
// then stands at the chunk's data.
inline bool ReadPngChunkHead(ByteReader& reader, PngChunkHead* head) {
    if (reader.remaining() < kPngChunkFrame) return false;
    return reader.ReadU32Be(&head->length) && reader.CopyBytes(head->type, 4);
}

// The data of the chunk whose head was just read, and past its CRC; false when the file ends first.
inline bool ReadPngChunkData(ByteReader& reader, const PngChunkHead& head, std::span<const uint8_t>* data) {
    ByteReader probe = reader;
    if (!probe.ReadBytes(head.length, data) || !probe.Skip(4)) return false;
    reader = probe;
    return true;
}

}  // namespace nqx::atl
