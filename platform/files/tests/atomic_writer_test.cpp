/*
 * Tests that AtomicFileWriter and ReplaceFileAtomically leave the target as it was until a commit,
 * remove their temporary file after a commit, an abandon or the writer's destruction, and report
 * failures while leaving the folder as it was. A writer is used as Open, any number of Write
 * calls, then one Commit, CommitAsNew or Abandon. Leftover temporaries are found by counting the
 * folder's entries. AppendToFile is checked here too.
 */
#include "files/atomic_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/log_file.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

using test::TempFolder;

// Views the string's own characters as bytes without copying them, so the view lasts only as long
// as the text; the literals passed here last for the whole run.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Binary mode keeps "\r\n" as written; a file that cannot be opened reads as an empty string.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// While a writer is open the folder holds the target plus its temporary (2); after a commit or an
// abandon only the target is left (1).
size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFileWriter, PiecesReplaceTheOldFileOnlyAtCommit) {
    TempFolder folder;
    const std::filesystem::path target = folder / "download.bin";
    ASSERT_EQ(ReplaceFileAtomically(test::Wide(target), Bytes("old")), WriteStatus::kOk);
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(test::Wide(target)));
    EXPECT_TRUE(writer.Write(Bytes("new ")));
    // An empty piece still counts as a successful write.
    EXPECT_TRUE(writer.Write(Bytes("")));
    EXPECT_TRUE(writer.Write(Bytes("content")));
    EXPECT_EQ(Read(target), "old");  // readers see the old file while the new one is written
    // The second entry is the writer's temporary, beside the target.
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
    EXPECT_EQ(writer.Commit(), WriteStatus::kOk);
    EXPECT_EQ(Read(target), "new content");
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
    EXPECT_EQ(writer.Commit(), WriteStatus::kCannotCreate);  // one commit per opening
}

TEST(AtomicFileWriter, AnAbandonedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const std::filesystem::path target = folder / "state.bin";
    ASSERT_EQ(ReplaceFileAtomically(test::Wide(target), Bytes("kept")), WriteStatus::kOk);
    {
        // Leaving scope without a commit must remove the temporary just as Abandon does.
        AtomicFileWriter dropped;
        ASSERT_TRUE(dropped.Open(test::Wide(target)));
        dropped.Write(Bytes("half of a"));
    }
    AtomicFileWriter abandoned;
    ASSERT_TRUE(abandoned.Open(test::Wide(target)));
    abandoned.Write(Bytes("cancelled"));
    abandoned.Abandon();
    // Once abandoned, the writer refuses further writes.
    EXPECT_FALSE(abandoned.Write(Bytes("more")));
    EXPECT_EQ(Read(target), "kept");
    // One entry means that neither writer's temporary survived.
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
}

TEST(AtomicFileWriter, FailuresAreReportedAndChangeNothing) {
    TempFolder folder;
    // No folder to write the temporary file in.
    AtomicFileWriter nowhere;
    EXPECT_FALSE(nowhere.Open(test::Wide(folder / "missing" / "file.bin")));
    EXPECT_FALSE(nowhere.Write(Bytes("x")));
    // After a failed Open, Commit reports kCannotCreate rather than writing anything.
    EXPECT_EQ(nowhere.Commit(), WriteStatus::kCannotCreate);
    // A folder where the file should go cannot be renamed over.
    const std::filesystem::path blocked = folder / "blocked";
    std::filesystem::create_directory(blocked);
    AtomicFileWriter writer;
    // Open succeeds because only the temporary is created; the failure shows at the rename.
    ASSERT_TRUE(writer.Open(test::Wide(blocked)));
    writer.Write(Bytes("bytes"));
    EXPECT_EQ(writer.Commit(), WriteStatus::kCannotCreate);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // The single entry is the blocked folder itself, so the temporary of the failed commit was
    // removed.
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
    EXPECT_EQ(ReplaceFileAtomically(test::Wide(blocked), Bytes("bytes")), WriteStatus::kCannotCreate);
    // A file that appeared meanwhile is never overwritten by a new-file commit.
    const std::filesystem::path fresh = folder / "fresh.bin";
    AtomicFileWriter late;
    ASSERT_TRUE(late.Open(test::Wide(fresh)));
    late.Write(Bytes("late"));
    ASSERT_EQ(CreateNewFile(test::Wide(fresh), Bytes("first")), WriteStatus::kOk);
    EXPECT_EQ(late.CommitAsNew(), WriteStatus::kExists);
    EXPECT_EQ(Read(fresh), "first");
    // fresh.bin and the blocked folder: late's temporary is gone even though its commit failed.
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}

// Each call adds after what is already there. Both an empty path and a path in a missing folder
// return false.
TEST(AppendToFile, AddsAtTheEndAndReportsWhatItCannotWrite) {
    TempFolder folder;
    const std::wstring log = test::Wide(folder / "W7702ATL.LOG");
    EXPECT_TRUE(AppendToFile(log, "first\r\n"));
    EXPECT_TRUE(AppendToFile(log, "second\r\n"));
    EXPECT_EQ(Read(folder / "W7702ATL.LOG"), "first\r\nsecond\r\n");
    EXPECT_FALSE(AppendToFile(test::Wide(folder / "missing" / "x.log"), "lost"));
    EXPECT_FALSE(AppendToFile(L"", "lost"));
}

}  // namespace
}  // namespace nqx::files
