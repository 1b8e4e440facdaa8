// A download on its way to a file: written under a unique temporary name beside the target and
// renamed over it only when complete, so a cancelled or failed download leaves no file behind
// and never half of one.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "win/handles.h"

namespace nqlcomm::cloud {

class PartialFile {
public:
    explicit PartialFile(const std::wstring& target);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool ok() const { return bool(file_); }
    bool Write(std::span<const uint8_t> bytes);
    // Flushes and renames over the target; false leaves the target as it was.
    bool Commit();

private:
    std::wstring target_, temp_;
    nqx::win::UniqueFile file_;
};

}  // namespace nqlcomm::cloud
