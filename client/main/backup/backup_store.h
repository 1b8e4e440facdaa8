// The backup index "_backup.auv" and the backup files beside it in the data folder. Every change
// takes an exclusive lock ("_backup.auv.lock", shared by threads and processes), reads the index
// fresh from disk, applies itself and replaces the file atomically through a temporary file of its
// own, so records that another writer added are kept, and an interrupted write leaves the old index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_record.h"

namespace nqx::client {

enum class IndexState {
    kMissing,     // no index yet: an empty list
    kValid,       // count 0 included
    kDamaged,     // wrong header or fewer records than announced; the file is left as it is
    kUnreadable,  // the file exists but could not be read (locked, no access)
};

struct LoadedBackupIndex {
    IndexState state = IndexState::kMissing;
    std::vector<tagBACKUPRECORD> records;  // newest first; empty unless kValid
};

enum class BackupStoreStatus {
    kOk,
    kTokenInfoUnknown,      // a manual run without valid token information: nothing written
    kFileNotCreated,        // the backup file could not be created
    kFileNotFullyWritten,   // the partly written backup file was deleted
    kIndexUnreadable,       // the index exists but cannot be read: left untouched
    kIndexNotWritten,       // the new index could not be created or put in place
    kIndexNotFullyWritten,  // writing the new index failed; the old one is still in place
    kIndexDamaged,          // a delete found a damaged index and changed nothing
    kRecordNotFound,        // a delete found no record of that file
    kFileNotDeleted,        // the record is gone from the index, but its file could not be removed
};

// What the token information record (NQLComm's device information) tells about the token.
struct BackupTokenInfo {
    bool informationValid = false;  // the record's "information valid" flag
    std::wstring firmware;
    std::wstring serial;
    int32_t noteCount = 0;
    int32_t bookCount = 0;
};

struct AddBackupRequest {
    std::span<const uint8_t> blob;  // exactly what the token's backup returned
    BackupTokenInfo token;
    std::wstring name;
    std::wstring note;
    int64_t now = 0;                // one clock reading for the record's time and the file name
    bool requireTokenInfo = false;  // manual runs need valid token information
};

struct AddBackupResult {
    BackupStoreStatus status = BackupStoreStatus::kOk;
    tagBACKUPRECORD record{};               // valid once the backup file was written
    std::vector<tagBACKUPRECORD> records;   // the index as written, for the caller's copy
    std::vector<std::string> droppedFiles;  // oldest backups that left a full index (files kept)
    std::wstring damagedIndexKeptAs;        // a damaged index moved aside before the new one
};

struct RemoveBackupResult {
    BackupStoreStatus status = BackupStoreStatus::kOk;
    std::vector<tagBACKUPRECORD> records;  // the index as written
    bool fileDeleted = false;
};

// The largest backup blob a token takes back; a larger file is no backup and is not read into memory.
inline constexpr size_t kMaxBackupFileBytes = size_t{1} << 20;

// kUnreadable also for a file above kMaxBackupFileBytes.
enum class BackupFileStatus { kOk, kUnsafeName, kMissing, kUnreadable };

class BackupStore {
public:
    explicit BackupStore(std::wstring dataFolder) : dataFolder_(std::move(dataFolder)) {}

    std::wstring IndexPath() const;
    // The path of a backup file named by a record, or nothing when the name is not a plain
    // "*.auv" name of the data folder.
    std::optional<std::wstring> BackupFilePath(std::string_view fileName) const;

    // Never changes any file.
    LoadedBackupIndex LoadIndex() const;
    // Writes the backup file under a name no other file has (a later second when two backups share
    // one), then puts its record first in the index.
    AddBackupResult AddBackup(const AddBackupRequest& request) const;
    // Takes the record out of the index first and deletes the file only once the index is written.
    RemoveBackupResult RemoveBackup(std::string_view fileName) const;
    BackupFileStatus ReadBackupFile(std::string_view fileName, std::vector<uint8_t>* blob) const;

private:
    std::wstring dataFolder_;
};

// The token status that each backup writer reports for a store result.
uint32_t ManualBackupStatus(BackupStoreStatus status);
uint32_t AutoBackupDialogStatus(BackupStoreStatus status);

}  // namespace nqx::client
