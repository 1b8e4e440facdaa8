/*
 * Exercises BackupStore against a real temporary folder. Adding a backup writes the blob file and
 * rewrites _backup.auv; removing drops a record and, when no other record names it, its file;
 * LoadIndex reports the index as missing, valid or damaged. The fixture builds requests with known
 * token information at a fixed time, and each test inspects the files on disk with ReadBytes and
 * the index through the format functions. Cases cover name collisions within one second, damaged
 * indexes, several stores and threads on one folder, the 999-record cap, failed writes, hostile
 * names in the index and the size limit of a restore.
 */
#include "backup/backup_store.h"

#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "backup/backup_index_format.h"
#include "backup/backup_names.h"
#include "base/clock.h"
#include "text/utf8.h"
#include "file_bytes.h"

#ifdef _WIN32
#include "win/handles.h"
#endif

namespace nqx::client {

using namespace nqx::text;
namespace {

using test::ReadBytes;
using test::Text;
using test::Wide;
using test::WriteBytes;
namespace fs = std::filesystem;

// A fixed time in seconds. File names come from its local time, so tests compare against NameAt
// rather than a literal.
constexpr int64_t kNow = 1700000000;

class BackupStoreTest : public ::testing::Test {
protected:
    BackupStoreTest() : store_(folder_.wide()) {}

    AddBackupResult Add(const std::string& blob, int64_t now = kNow,
                        const std::wstring& name = L"我的Norqal备份") {
        blob_ = Text(blob);
        AddBackupRequest request;
        request.blob = blob_;
        // Token information with its first field true. A default token under requireTokenInfo
        // gives kTokenInfoUnknown instead, as a later test shows.
        request.token = {true, L"0.99.030", L"NQ00000000000123", 3, 12};
        request.name = name;
        request.note = L"备忘";
        request.now = now;
        request.requireTokenInfo = true;
        return store_.AddBackup(request);
    }
    fs::path IndexPath() const { return folder_ / "_backup.auv"; }
    fs::path FileOf(const tagBACKUPRECORD& record) const {
        return folder_ / std::string(RecordText(record.fileName));
    }
    // Expected file name for a time, converted to local time first, so the tests hold in any time
    // zone.
    static std::string NameAt(int64_t time) {
        LocalTime local;
        EXPECT_TRUE(ToLocalTime(time, &local));
        return BackupFileNameFor(local);
    }

    test::TempFolder folder_;
    BackupStore store_;
    std::vector<uint8_t> blob_;
};

TEST_F(BackupStoreTest, MissingAndEmptyIndexesLoadAsEmpty) {
    // No index file at all is kMissing, while a 16-byte index with count 0 is a valid empty list.
    EXPECT_EQ(store_.LoadIndex().state, IndexState::kMissing);
    WriteBytes(IndexPath(), SerializeBackupIndex({}));
    const LoadedBackupIndex loaded = store_.LoadIndex();
    EXPECT_EQ(loaded.state, IndexState::kValid);
    EXPECT_TRUE(loaded.records.empty());
}

TEST_F(BackupStoreTest, FirstBackupWritesTheBlobAndAnIndexOfOneRecord) {
    const AddBackupResult added = Add("token blob \x01\x02");
    ASSERT_EQ(added.status, BackupStoreStatus::kOk);
    EXPECT_EQ(RecordText(added.record.fileName), NameAt(kNow));
    EXPECT_EQ(ReadBytes(FileOf(added.record)), Text("token blob \x01\x02"));
    // One record: 16 + 1674 = 1690 bytes.
    EXPECT_EQ(fs::file_size(IndexPath()), 16u + 1674u);
    const LoadedBackupIndex loaded = store_.LoadIndex();
    ASSERT_EQ(loaded.records.size(), 1u);
    const tagBACKUPRECORD& r = loaded.records[0];
    EXPECT_EQ(+r.time, kNow);
    EXPECT_EQ(RecordText(r.firmware), "0.99.030");
    EXPECT_EQ(RecordText(r.serial), "NQ00000000000123");
    EXPECT_EQ(+r.noteCount, 3);
    EXPECT_EQ(+r.bookCount, 12);
    EXPECT_EQ(Utf8ToWide(RecordText(r.name)), L"我的Norqal备份");
    EXPECT_EQ(Utf8ToWide(RecordText(r.note)), L"备忘");
    // No _backup.auv.tmp may remain after a successful add.
    EXPECT_FALSE(fs::exists(folder_ / "_backup.auv.tmp"));
}

TEST_F(BackupStoreTest, TwoBackupsInOneSecondKeepBothFiles) {
    const AddBackupResult first = Add("first");
    // The same now twice: the second add must not overwrite the first file.
    const AddBackupResult second = Add("second");
    ASSERT_EQ(second.status, BackupStoreStatus::kOk);
    EXPECT_EQ(RecordText(second.record.fileName), NameAt(kNow + 1));  // same format, next free second
    EXPECT_EQ(ReadBytes(FileOf(first.record)), Text("first"));
    EXPECT_EQ(ReadBytes(FileOf(second.record)), Text("second"));
    const LoadedBackupIndex loaded = store_.LoadIndex();
    ASSERT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(RecordText(loaded.records[0].fileName), RecordText(second.record.fileName));  // newest first
}

TEST_F(BackupStoreTest, DamagedIndexIsKeptAsideAndReportedNotReplacedSilently) {
    // Two damaged indexes: one with a wrong magic, and one of three default records cut 100 bytes
    // short, which parses as truncated.
    for (const std::vector<uint8_t>& damaged : {Text("KTRX and more"), [] {
                                                    std::vector<uint8_t> truncated =
                                                        SerializeBackupIndex(std::vector<tagBACKUPRECORD>(3));
                                                    if (truncated.size() > 100)
                                                        truncated.resize(truncated.size() - 100);
                                                    return truncated;
                                                }()}) {
        WriteBytes(IndexPath(), damaged);
        EXPECT_EQ(store_.LoadIndex().state, IndexState::kDamaged);
        EXPECT_EQ(ReadBytes(IndexPath()), damaged) << "loading changes nothing";
        // Deleting from a damaged index is refused with kIndexDamaged.
        EXPECT_EQ(store_.RemoveBackup("20170506070809.auv").status, BackupStoreStatus::kIndexDamaged);
        EXPECT_EQ(ReadBytes(IndexPath()), damaged) << "a delete changes nothing";

        // Adding still succeeds. The damaged bytes are kept at the path in damagedIndexKeptAs, and
        // a new index holds only the new record.
        const AddBackupResult added = Add("blob");
        ASSERT_EQ(added.status, BackupStoreStatus::kOk);
        ASSERT_FALSE(added.damagedIndexKeptAs.empty());
        EXPECT_EQ(ReadBytes(test::PathOf(added.damagedIndexKeptAs)), damaged);
        EXPECT_EQ(store_.LoadIndex().records.size(), 1u);
        // Removing the new index lets the next damaged input start from the same state. The blob
        // files stay, so the next add takes the next free second.
        fs::remove(IndexPath());
    }
}

TEST_F(BackupStoreTest, EveryWriterKeepsRecordsThatAnotherWriterAdded) {
    Add("one");
    // A second store on the same folder that only reads, after the first store's adds.
    const BackupStore otherWindow(folder_.wide());  // e.g. the automatic run of the main window
    Add("two", kNow + 60);
    const AddBackupResult third = Add("three", kNow + 120);
    // third.records is the whole index after the add, and the other store loads the same three
    // records from disk.
    ASSERT_EQ(third.records.size(), 3u);
    EXPECT_EQ(otherWindow.LoadIndex().records.size(), 3u);
}

// Several windows and threads backing up at once: every add that answers OK is in the index.
TEST_F(BackupStoreTest, ConcurrentWritersLoseNoRecordThatWasReportedSaved) {
    // Eight threads of 25 adds each, all at the same now, so each of the 200 file names must find
    // its own free second while the index is rewritten under contention.
    constexpr int kThreads = 8;
    constexpr int kAddsEach = 25;
    const std::vector<uint8_t> blob = Text("blob");
    std::vector<std::vector<std::string>> saved(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const BackupStore store(folder_.wide());  // each writer a store of its own
            for (int n = 0; n < kAddsEach; ++n) {
                AddBackupRequest request;
                request.blob = blob;
                request.token = {true, L"0.99.030", L"NQ00000000000123", 3, 12};
                request.name = L"并发";
                request.now = kNow;
                const AddBackupResult added = store.AddBackup(request);
                if (added.status == BackupStoreStatus::kOk)
                    saved[t].emplace_back(RecordText(added.record.fileName));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> indexed;
    for (const tagBACKUPRECORD& record : store_.LoadIndex().records)
        indexed.emplace(RecordText(record.fileName));
    size_t answeredOk = 0;
    for (const std::vector<std::string>& names : saved) {
        answeredOk += names.size();
        for (const std::string& name : names) EXPECT_EQ(indexed.count(name), 1u) << name;
    }
    // Every add must answer OK, and there must be as many indexed names as answers: no record lost
    // and no two adds given one name.
    EXPECT_EQ(answeredOk, size_t{kThreads * kAddsEach});
    EXPECT_EQ(indexed.size(), answeredOk);
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension == ".auv" || extension == ".lock")
            << "no temporary file left: " << entry.path();
    }
}

// 999 records whose oldest, old998.auv, sits last; only that record has a file on disk.
TEST_F(BackupStoreTest, FullIndexDropsOnlyTheOldestRecordAndKeepsItsFile) {
    std::vector<tagBACKUPRECORD> records;
    for (int i = 0; i < 999; ++i)
        records.push_back(
            MakeBackupRecord({i, L"", L"", 0, 0, L"", L"", "old" + std::to_string(i) + ".auv"}));
    WriteBytes(IndexPath(), SerializeBackupIndex(records));
    WriteBytes(folder_ / "old998.auv", Text("oldest"));

    const AddBackupResult added = Add("newest");
    ASSERT_EQ(added.status, BackupStoreStatus::kOk);
    // Dropping reports the file name to the caller but leaves the file in place. Records shift
    // down by one behind the new record, so old997 is now last.
    EXPECT_EQ(added.droppedFiles, std::vector<std::string>{"old998.auv"});
    const LoadedBackupIndex loaded = store_.LoadIndex();
    ASSERT_EQ(loaded.records.size(), 999u);
    EXPECT_EQ(RecordText(loaded.records[0].fileName), NameAt(kNow));
    EXPECT_EQ(RecordText(loaded.records[998].fileName), "old997.auv");
    EXPECT_TRUE(fs::exists(folder_ / "old998.auv"));
}

TEST_F(BackupStoreTest, ManualRunWithoutTokenInformationWritesNothing) {
    AddBackupRequest request;
    blob_ = Text("blob");
    request.blob = blob_;
    request.now = kNow;
    request.requireTokenInfo = true;
    // With no token information, the store must fail before writing anything, not even a lock file
    // or the blob.
    EXPECT_EQ(store_.AddBackup(request).status, BackupStoreStatus::kTokenInfoUnknown);
    EXPECT_TRUE(fs::is_empty(folder_.path()));
    EXPECT_EQ(ManualBackupStatus(BackupStoreStatus::kTokenInfoUnknown), 0x64058001u);
}

TEST_F(BackupStoreTest, DeletingRemovesTheRecordFirstThenTheFile) {
    const AddBackupResult older = Add("older");
    const AddBackupResult newer = Add("newer", kNow + 60);
    // Removing the newer backup returns the remaining list and reports its file as deleted.
    const RemoveBackupResult removed = store_.RemoveBackup(RecordText(newer.record.fileName));
    ASSERT_EQ(removed.status, BackupStoreStatus::kOk);
    EXPECT_TRUE(removed.fileDeleted);
    EXPECT_FALSE(fs::exists(FileOf(newer.record)));
    ASSERT_EQ(removed.records.size(), 1u);
    EXPECT_EQ(RecordText(removed.records[0].fileName), RecordText(older.record.fileName));

    ASSERT_EQ(store_.RemoveBackup(RecordText(older.record.fileName)).status, BackupStoreStatus::kOk);
    // Removing the last record rewrites the index empty rather than deleting it.
    EXPECT_EQ(ReadBytes(IndexPath()), SerializeBackupIndex({})) << "a 16-byte index with count 0";
    // A name no record holds gives kRecordNotFound.
    EXPECT_EQ(store_.RemoveBackup(RecordText(older.record.fileName)).status,
              BackupStoreStatus::kRecordNotFound);
}

TEST_F(BackupStoreTest, FailedIndexWriteIsReportedAndKeepsTheBackupFile) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX renames over a file that is open; the Windows build runs this";
#else
    const AddBackupResult added = Add("keep me");
    const std::vector<uint8_t> index = ReadBytes(IndexPath());
    // A folder where the index's lock file belongs: the index cannot be changed safely.
    fs::remove(folder_ / "_backup.auv.lock");
    fs::create_directory(folder_ / "_backup.auv.lock");

    // The removal must fail before the file goes: record and blob stay, and the index bytes are
    // unchanged.
    const RemoveBackupResult removed = store_.RemoveBackup(RecordText(added.record.fileName));
    EXPECT_EQ(removed.status, BackupStoreStatus::kIndexNotWritten);
    EXPECT_FALSE(removed.fileDeleted);
    EXPECT_EQ(ReadBytes(FileOf(added.record)), Text("keep me"));
    EXPECT_EQ(ReadBytes(IndexPath()), index);

    // The add's blob file is still written even though the index is not, and the status says so.
    const AddBackupResult another = Add("second", kNow + 60);
    EXPECT_EQ(another.status, BackupStoreStatus::kIndexNotWritten);
    EXPECT_EQ(AutoBackupDialogStatus(another.status), 0x64058006u);
    EXPECT_EQ(ReadBytes(FileOf(another.record)), Text("second")) << "the blob is the user's data";
    EXPECT_EQ(ReadBytes(IndexPath()), index);
#endif
}

TEST_F(BackupStoreTest, BackupFileThatCannotBeCreatedIsReported) {
    // A store on a folder that does not exist cannot create the blob file; the request carries no
    // blob, token or name.
    const BackupStore nowhere(Wide(folder_ / "no such folder"));
    AddBackupRequest request;
    request.now = kNow;
    const AddBackupResult result = nowhere.AddBackup(request);
    EXPECT_EQ(result.status, BackupStoreStatus::kFileNotCreated);
    EXPECT_EQ(AutoBackupDialogStatus(result.status), 0x64058004u);
}

TEST_F(BackupStoreTest, HostileFileNamesInTheIndexNeverReachTheFileSystem) {
    // A file beside the data folder that a hostile record points at.
    test::TempFolder outside;
    WriteBytes(outside / "victim.auv", Text("not yours"));
    // A relative path from the data folder up to victim.auv in a sibling temporary folder.
    const std::string traversal = "../" + outside.path().filename().string() + "/victim.auv";
    std::vector<tagBACKUPRECORD> records;
    for (const std::string& name : {traversal, std::string("_backup.auv"), std::string("CON.auv")})
        records.push_back(MakeBackupRecord({1, L"", L"", 0, 0, L"", L"", name}));
    WriteBytes(IndexPath(), SerializeBackupIndex(records));

    std::vector<uint8_t> blob;
    // Reading refuses names outside the plain-name rules with kUnsafeName.
    EXPECT_EQ(store_.ReadBackupFile(traversal, &blob), BackupFileStatus::kUnsafeName);
    EXPECT_EQ(store_.ReadBackupFile("CON.auv", &blob), BackupFileStatus::kUnsafeName);
    // The index's own name gives no path either.
    EXPECT_FALSE(store_.BackupFilePath("_backup.auv"));
    for (const tagBACKUPRECORD& record : records) {
        // Each hostile record can be removed from the index, but the file it names is never
        // deleted. The victim keeps its contents and the index ends empty.
        const RemoveBackupResult removed = store_.RemoveBackup(RecordText(record.fileName));
        EXPECT_EQ(removed.status, BackupStoreStatus::kOk) << "the record itself can go";
        EXPECT_FALSE(removed.fileDeleted);
    }
    EXPECT_EQ(ReadBytes(outside / "victim.auv"), Text("not yours"));
    EXPECT_EQ(ReadBytes(IndexPath()), SerializeBackupIndex({}));
}

TEST_F(BackupStoreTest, ReadsABackupFileForARestore) {
    const AddBackupResult added = Add("blob to restore");
    std::vector<uint8_t> blob;
    EXPECT_EQ(store_.ReadBackupFile(RecordText(added.record.fileName), &blob), BackupFileStatus::kOk);
    EXPECT_EQ(blob, Text("blob to restore"));
    // A plain name with no file behind it is kMissing.
    EXPECT_EQ(store_.ReadBackupFile("20000101000000.auv", &blob), BackupFileStatus::kMissing);

    // No larger than a token takes back: one byte more is refused unread and leaves nothing behind.
    const std::string name(RecordText(added.record.fileName));
    // Exactly kMaxBackupFileBytes reads back whole. One byte more gives kUnreadable and an empty
    // blob, even though blob held the earlier read.
    for (const size_t size : {kMaxBackupFileBytes, kMaxBackupFileBytes + 1}) {
        WriteBytes(FileOf(added.record), std::vector<uint8_t>(size, 0x5A));
        const BackupFileStatus status = store_.ReadBackupFile(name, &blob);
        EXPECT_EQ(status,
                  size == kMaxBackupFileBytes ? BackupFileStatus::kOk : BackupFileStatus::kUnreadable);
        EXPECT_EQ(blob.size(), size == kMaxBackupFileBytes ? size : 0u);
    }
}

TEST_F(BackupStoreTest, TwoRecordsOfOneFileKeepTheFileUntilTheLastGoes) {
    const AddBackupResult added = Add("shared");
    std::vector<tagBACKUPRECORD> records = store_.LoadIndex().records;
    // The same record twice in the index, both naming one file.
    records.push_back(records[0]);
    WriteBytes(IndexPath(), SerializeBackupIndex(records));
    const std::string name(RecordText(added.record.fileName));
    // The first removal takes one record and keeps the file that the other record still names; the
    // second removal deletes the file.
    EXPECT_FALSE(store_.RemoveBackup(name).fileDeleted);
    EXPECT_TRUE(fs::exists(FileOf(added.record)));
    EXPECT_TRUE(store_.RemoveBackup(name).fileDeleted);
}

}  // namespace
}  // namespace nqx::client
