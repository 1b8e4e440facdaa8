/*
 * Keeps the backup index and the backup files of one data folder in step. AddBackup first creates
 * the backup file under a fresh timestamp name; then, under the index lock, it reads the index
 * again, moves a damaged one aside, prepends the new record and replaces the index. RemoveBackup
 * takes the lock, drops the record, replaces the index and only then removes the file. LoadIndex
 * and ReadBackupFile only read. ManualBackupStatus and AutoBackupDialogStatus turn store results
 * into token status words.
 */
#include "backup/backup_store.h"

#include <algorithm>

#include "backup/backup_index_format.h"
#include "backup/backup_names.h"
#include "base/clock.h"
#include "files/file_io.h"
#include "text/utf8.h"

namespace nqx::client {

using namespace nqx::text;
using namespace nqx::files;
namespace {

// The success word and the generic failure word that the status functions below return.
constexpr uint32_t kStatusSuccess = 0x90009000;
constexpr uint32_t kStatusFileError = 0x64058001;

// Two backups within one second (or a stray file of that name) move the name on by a second at a
// time; an hour of names taken means something else is wrong.
constexpr int kMaxNameAttempts = 3600;

// Moves a damaged index aside under a name that does not exist yet; empty when that failed.
std::wstring KeepDamagedIndex(const std::wstring& indexPath, int64_t now) {
    LocalTime local;
    // Falls back to the raw seconds when the time has no local form, so a name can always be
    // built.
    const std::string stamp = ToLocalTime(now, &local) ? BackupTimeStamp(local) : std::to_string(now);
    const std::wstring base = indexPath + L".damaged-" + Utf8ToWide(stamp);
    // Up to 100 names are tried, the base and then -1 to -99, stopping at the first rename that
    // succeeds.
    for (int n = 0; n < 100; ++n) {
        const std::wstring aside = n == 0 ? base : base + L"-" + Utf8ToWide(std::to_string(n));
        if (RenameFile(indexPath, aside)) return aside;
    }
    return {};
}

// Every read-modify-write of the index runs under this lock, in every thread and process.
std::wstring IndexLockPath(const std::wstring& indexPath) {
    return indexPath + L".lock";
}

// Only a short write is told apart; every other failure counts as the index not written.
BackupStoreStatus IndexWriteStatus(WriteStatus status) {
    switch (status) {
        case WriteStatus::kOk:
            return BackupStoreStatus::kOk;
        case WriteStatus::kShortWrite:
            return BackupStoreStatus::kIndexNotFullyWritten;
        default:
            return BackupStoreStatus::kIndexNotWritten;
    }
}

}  // namespace

std::wstring BackupStore::IndexPath() const {
    return JoinPath(dataFolder_, kBackupIndexFileName);
}

std::optional<std::wstring> BackupStore::BackupFilePath(std::string_view fileName) const {
    // The check comes before the join, so a record's name cannot reach beyond the data folder.
    if (!IsPlainBackupFileName(fileName)) return std::nullopt;
    return JoinPath(dataFolder_, Utf8ToWide(fileName));
}

LoadedBackupIndex BackupStore::LoadIndex() const {
    LoadedBackupIndex loaded;
    std::vector<uint8_t> bytes;
    // A full index is all there is to read; a larger file holds nothing more the parser looks at.
    constexpr size_t kLargestIndex = kBackupIndexHeaderSize + kMaxBackupRecords * kBackupRecordSize;
    // The limit works out to 16 + 999 × 1674 = 1,672,342 bytes.
    switch (ReadWholeFile(IndexPath(), &bytes, kLargestIndex)) {
        case ReadStatus::kMissing:
            loaded.state = IndexState::kMissing;
            return loaded;
        case ReadStatus::kFailed:
            loaded.state = IndexState::kUnreadable;
            return loaded;
        case ReadStatus::kOk:
            break;
    }
    ParsedBackupIndex parsed = ParseBackupIndex(bytes);
    // Both kCorrupt and kTruncated count as damaged, and no record of such a file is used.
    if (parsed.result != IndexParseResult::kValid) {
        loaded.state = IndexState::kDamaged;
        return loaded;
    }
    loaded.state = IndexState::kValid;
    loaded.records = std::move(parsed.records);
    return loaded;
}

AddBackupResult BackupStore::AddBackup(const AddBackupRequest& request) const {
    AddBackupResult result;
    // Only runs that require token information are refused; other runs go on with whatever the
    // token fields hold.
    if (request.requireTokenInfo && !request.token.informationValid) {
        result.status = BackupStoreStatus::kTokenInfoUnknown;
        return result;
    }

    std::string fileName;
    for (int attempt = 0;; ++attempt) {
        LocalTime local;
        // Each attempt moves the name one second on: if the name for 12:00:00 is taken, the next
        // try uses 12:00:01. The run gives up after 3600 attempts or at a time that has no local
        // form.
        if (attempt == kMaxNameAttempts || !ToLocalTime(request.now + attempt, &local)) {
            result.status = BackupStoreStatus::kFileNotCreated;
            return result;
        }
        fileName = BackupFileNameFor(local);
        const WriteStatus written = CreateNewFile(JoinPath(dataFolder_, Utf8ToWide(fileName)), request.blob);
        if (written == WriteStatus::kOk) break;
        // kExists moves on to the next second; any other failure ends the run.
        if (written == WriteStatus::kExists) continue;
        result.status = written == WriteStatus::kShortWrite ? BackupStoreStatus::kFileNotFullyWritten
                                                            : BackupStoreStatus::kFileNotCreated;
        return result;
    }
    // The record keeps request.now even when the file name carries a later second.
    result.record =
        MakeBackupRecord({request.now, request.token.firmware, request.token.serial, request.token.noteCount,
                          request.token.bookCount, request.name, request.note, fileName});

    // From here on the backup file stays whatever happens to the index: it is the user's data.
    FileLock lock;
    if (!lock.Acquire(IndexLockPath(IndexPath()))) {
        result.status = BackupStoreStatus::kIndexNotWritten;
        return result;
    }
    // The index is read again under the lock, so records another writer added meanwhile are kept.
    LoadedBackupIndex index = LoadIndex();
    // An unreadable index is left as it is rather than replaced by a list that holds only the new
    // record.
    if (index.state == IndexState::kUnreadable) {
        result.status = BackupStoreStatus::kIndexUnreadable;
        return result;
    }
    // The damaged file is renamed aside before anything replaces it; the new index starts from an
    // empty list, because a damaged load carries no records.
    if (index.state == IndexState::kDamaged) {
        result.damagedIndexKeptAs = KeepDamagedIndex(IndexPath(), request.now);
        if (result.damagedIndexKeptAs.empty()) {
            result.status = BackupStoreStatus::kIndexNotWritten;
            return result;
        }
    }
    std::vector<tagBACKUPRECORD> records = std::move(index.records);
    // PrependNewest hands back the records that no longer fit, and only their file names are
    // reported.
    for (const tagBACKUPRECORD& dropped : PrependNewest(&records, result.record))
        result.droppedFiles.emplace_back(RecordText(dropped.fileName));
    result.status = IndexWriteStatus(ReplaceFileAtomically(IndexPath(), SerializeBackupIndex(records)));
    if (result.status == BackupStoreStatus::kOk) {
        result.records = std::move(records);
    } else {
        // The dropped names are cleared because the index that left them out was not put in place.
        result.droppedFiles.clear();
    }
    return result;
}

RemoveBackupResult BackupStore::RemoveBackup(std::string_view fileName) const {
    RemoveBackupResult result;
    FileLock lock;
    if (!lock.Acquire(IndexLockPath(IndexPath()))) {
        result.status = BackupStoreStatus::kIndexNotWritten;
        return result;
    }
    LoadedBackupIndex index = LoadIndex();
    switch (index.state) {
        case IndexState::kUnreadable:
            result.status = BackupStoreStatus::kIndexUnreadable;
            return result;
        case IndexState::kDamaged:
            result.status = BackupStoreStatus::kIndexDamaged;
            return result;
        case IndexState::kMissing:
        case IndexState::kValid:
            break;
    }
    std::vector<tagBACKUPRECORD>& records = index.records;
    // Records match on the exact bytes of the name, case included.
    const auto names = [fileName](const tagBACKUPRECORD& r) { return RecordText(r.fileName) == fileName; };
    const auto found = std::find_if(records.begin(), records.end(), names);
    if (found == records.end()) {
        result.status = BackupStoreStatus::kRecordNotFound;
        return result;
    }
    // Only the first match is removed, which is the newest, since records run newest first.
    records.erase(found);
    result.status = IndexWriteStatus(ReplaceFileAtomically(IndexPath(), SerializeBackupIndex(records)));
    // When the index write fails, the file is not touched.
    if (result.status != BackupStoreStatus::kOk) return result;
    result.records = records;

    // A name that does not stay inside the data folder is never handed to the file system, and a
    // file that another record still names is kept for that record.
    const std::optional<std::wstring> path = BackupFilePath(fileName);
    // A name that fails the plain-name check, or one another record still names, leaves the record
    // removed and the file kept, with status kOk.
    if (!path || std::any_of(records.begin(), records.end(), names)) return result;
    result.fileDeleted = RemoveFile(*path);
    // A failed removal of a file that is already gone still reports kOk, with fileDeleted false.
    if (!result.fileDeleted && PathExists(*path)) result.status = BackupStoreStatus::kFileNotDeleted;
    return result;
}

BackupFileStatus BackupStore::ReadBackupFile(std::string_view fileName, std::vector<uint8_t>* blob) const {
    const std::optional<std::wstring> path = BackupFilePath(fileName);
    if (!path) return BackupFileStatus::kUnsafeName;
    // Asking for one byte past the limit tells a file of exactly 1 MiB (kOk) from a larger one,
    // whose bytes are cleared and which is reported as kUnreadable.
    switch (ReadWholeFile(*path, blob, kMaxBackupFileBytes + 1)) {
        case ReadStatus::kOk:
            if (blob->size() <= kMaxBackupFileBytes) return BackupFileStatus::kOk;
            blob->clear();
            break;
        case ReadStatus::kMissing:
            return BackupFileStatus::kMissing;
        case ReadStatus::kFailed:
            break;
    }
    return BackupFileStatus::kUnreadable;
}

uint32_t ManualBackupStatus(BackupStoreStatus status) {
    // Manual runs report only success or the generic file error.
    return status == BackupStoreStatus::kOk ? kStatusSuccess : kStatusFileError;
}

uint32_t AutoBackupDialogStatus(BackupStoreStatus status) {
    // Each file or index write failure gets its own word, except that kIndexUnreadable and
    // kIndexNotWritten share one; the token-information and delete statuses fall to the generic
    // error.
    switch (status) {
        case BackupStoreStatus::kOk:
            return kStatusSuccess;
        case BackupStoreStatus::kFileNotCreated:
            return 0x64058004;
        case BackupStoreStatus::kFileNotFullyWritten:
            return 0x64058005;
        case BackupStoreStatus::kIndexUnreadable:
        case BackupStoreStatus::kIndexNotWritten:
            return 0x64058006;
        case BackupStoreStatus::kIndexNotFullyWritten:
            return 0x64058007;
        default:
            return kStatusFileError;
    }
}

}  // namespace nqx::client
