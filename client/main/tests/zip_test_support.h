// Archives written entry by entry with the names given as raw bytes, for what ZipFolder never
// makes: hostile names, long names, names with or without the UTF-8 flag.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zip/archive_names.h"
#include "zip/minizip_owners.h"

namespace nqx::client::test {

// The name bytes go to minizip as they are, so tests can store names that ZipFolder would never
// write.
struct RawEntry {
    std::string name;  // bytes as stored
    std::string data;
    bool utf8Flag = false;
};

inline void WriteRawArchive(const std::wstring& path, const std::vector<RawEntry>& entries) {
    UniqueZip zip(OpenZipForWriting(path));
    ASSERT_TRUE(zip);
    for (const RawEntry& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = 0x58A63C00;  // 2024-05-06 07:32:00
        // The entry is stored as raw deflate at level 9 (window bits -15, memLevel 8), with no
        // extra fields, comment or password. flagBase sets the UTF-8 name bit only when asked, and
        // zip64 is off.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip.get(), entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, Z_DEFLATED, 9, 0, -15, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          0, entry.utf8Flag ? kZipUtf8NameFlag : 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip.get(), entry.data.data(), static_cast<unsigned>(entry.data.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip.get()), ZIP_OK);
    }
    // release() hands the handle to zipClose, so the owner does not close it a second time.
    ASSERT_EQ(zipClose(zip.release(), nullptr), ZIP_OK);
}

struct ListedEntry {
    std::string name;
    bool utf8Flag;
    uint32_t externalAttributes;
};

// Walks the central directory in order until unzGoToNextFile reports anything but UNZ_OK, and
// returns an empty list if the archive cannot be opened.
inline std::vector<ListedEntry> ListArchive(const std::wstring& path) {
    std::vector<ListedEntry> listed;
    UniqueUnzip archive(OpenZipForReading(path));
    EXPECT_TRUE(archive);
    if (!archive) return listed;
    for (int rc = unzGoToFirstFile(archive.get()); rc == UNZ_OK; rc = unzGoToNextFile(archive.get())) {
        unz_file_info64 info;
        char name[1024];
        EXPECT_EQ(unzGetCurrentFileInfo64(archive.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  UNZ_OK);
        // The UTF-8 flag is read back from the general-purpose bits, and the external attributes
        // are narrowed to 32 bits.
        listed.push_back(
            {name, (info.flag & kZipUtf8NameFlag) != 0, static_cast<uint32_t>(info.external_fa)});
    }
    return listed;
}

// Offsets of the archive's headers, for patching what minizip would never write.
inline uint32_t ReadLe32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to uint32_t before the shift by 24, so the shift cannot overflow a
    // signed int. The lower bytes fit after promotion to int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}
inline void WriteLe32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Every byte offset is tried, overlaps included, so matching bytes inside names or compressed data
// also count.
inline std::vector<size_t> FindSignatures(const std::vector<uint8_t>& bytes, uint32_t signature) {
    std::vector<size_t> found;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (ReadLe32(bytes, at) == signature) found.push_back(at);
    }
    return found;
}
// These are the ZIP signatures "PK\3\4" and "PK\1\2", read little-endian.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
// These byte offsets follow the ZIP format: the uncompressed size sits at 22 in a local header and
// at 24 in a central header, and the local header's offset sits at 42 in a central header.
inline constexpr size_t kLocalUncompressedSize = 22;
inline constexpr size_t kCentralUncompressedSize = 24;
inline constexpr size_t kCentralLocalHeaderOffset = 42;

}  // namespace nqx::client::test
