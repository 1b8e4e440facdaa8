/*
 * Writes a download to a randomly named temporary file beside the target, then on Commit flushes
 * it and renames it over the target. A failed random draw or a failed create leaves file_ empty,
 * so ok() is false and every Write fails.
 */
#include "cloud/partial_file.h"

#include <bcrypt.h>

#include <cstdio>

namespace nqlcomm::cloud {

PartialFile::PartialFile(const std::wstring& target) : target_(target) {
    uint8_t random[8] = {};
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return;
    wchar_t suffix[32] = {};
    std::swprintf(suffix, 32, L".%02x%02x%02x%02x%02x%02x%02x%02x.part", random[0], random[1], random[2],
                  random[3], random[4], random[5], random[6], random[7]);
    temp_ = target + suffix;
    // CREATE_NEW fails rather than reuse a file that already has this name, and share mode 0 keeps
    // other opens out while it is written.
    file_.reset(::CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                              nullptr));
}

PartialFile::~PartialFile() {
    if (file_) {
        file_.reset();
        ::DeleteFileW(temp_.c_str());
    }
}

bool PartialFile::Write(std::span<const uint8_t> bytes) {
    DWORD written = 0;
    return file_ && bytes.size() <= MAXDWORD &&
           ::WriteFile(file_.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool PartialFile::Commit() {
    if (!file_ || !::FlushFileBuffers(file_.get())) return false;
    file_.reset();
    if (::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(temp_.c_str());
    return false;
}

}  // namespace nqlcomm::cloud
