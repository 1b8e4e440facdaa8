// A file written in pieces that appears under its name only when whole: the bytes go to a temporary
// file beside the target (its name new for every writer: process id and a counter, created only
// when absent), which Commit flushes and renames into place. A writer dropped before Commit, or a
// failed write, removes the temporary file and leaves the target as it was.
#pragma once

#include <span>
#include <string>

#include "files/file_io.h"

namespace nqx::files {

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file beside target; false when it cannot.
    bool Open(const std::wstring& target);
    bool ok() const { return open_; }
    // False unless every byte was written; after a failure Commit fails too.
    bool Write(std::span<const uint8_t> bytes);
    // Flushes and renames over the target (kOk), or leaves the target as it was.
    WriteStatus Commit();
    // The same, but only where no file has the target's name (kExists when one appeared).
    WriteStatus CommitAsNew();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

    const std::wstring& temporaryPath() const { return temporary_; }

private:
    WriteStatus Finish(bool replace);

    std::wstring target_, temporary_;
    OutputFile file_;
    bool open_ = false;
    bool failed_ = false;
};

}  // namespace nqx::files
