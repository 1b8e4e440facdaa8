/*
 * Implements AtomicFileWriter as a small state machine. Open sets open_ and clears failed_. Write
 * only records a failure. Commit, CommitAsNew and Abandon each clear open_ and either rename or
 * remove the temporary file, so each Open is finished once. The destructor abandons any writer
 * still open.
 */
#include "files/atomic_writer.h"

#include <atomic>

namespace nqx::files {

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::wstring& target) {
    Abandon();
    // The counter is shared by all writers in the process, and the process id sits in the stem, so
    // names differ between writers. Example: target a.dat in process 42 gives a.dat.42-0.tmp, then
    // a.dat.42-1.tmp.
    static std::atomic<uint32_t> serial{0};
    const std::wstring stem = target + L"." + std::to_wstring(CurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
        temporary_ = stem + std::to_wstring(serial++) + L".tmp";
        bool existed = false;
        if (file_.Create(temporary_, OutputFile::Mode::kNew, &existed)) break;
        temporary_.clear();
        // A name left by a crashed writer is skipped, not reused.
        if (!existed || attempt == 100) return false;
    }
    target_ = target;
    open_ = true;
    failed_ = false;
    return true;
}

bool AtomicFileWriter::Write(std::span<const uint8_t> bytes) {
    if (!open_ || failed_) return false;
    if (!bytes.empty() && !file_.Write(bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
}

WriteStatus AtomicFileWriter::Commit() {
    return Finish(true);
}

WriteStatus AtomicFileWriter::CommitAsNew() {
    return Finish(false);
}

WriteStatus AtomicFileWriter::Finish(bool replace) {
    // A writer that was never opened, or is already finished or abandoned, touches no file.
    if (!open_) return WriteStatus::kCannotCreate;
    open_ = false;
    const bool closed = file_.Close();
    if (failed_ || !closed) {
        RemoveFile(temporary_);
        temporary_.clear();
        return WriteStatus::kShortWrite;
    }
    if (replace ? RenameFileReplacing(temporary_, target_) : RenameFile(temporary_, target_)) {
        temporary_.clear();
        return WriteStatus::kOk;
    }
    RemoveFile(temporary_);
    temporary_.clear();
    // When CommitAsNew's rename fails and the target is now present (for example, another writer
    // created it first), the result is kExists.
    if (!replace && PathExists(target_)) return WriteStatus::kExists;
    return WriteStatus::kCannotCreate;
}

void AtomicFileWriter::Abandon() {
    if (!open_) return;
    open_ = false;
    file_ = OutputFile();  // closed without a flush: its bytes are thrown away
    RemoveFile(temporary_);
    temporary_.clear();
}

}  // namespace nqx::files
