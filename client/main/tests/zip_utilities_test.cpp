/*
 * Tests for packing folders into zip archives and unpacking them again, through ZipFolder,
 * ZipAddFile, UnzipToFolder, UnzipFolderArchive and the staged import of StageDataImport and
 * ApplyStagedImport. Most tests start from the fixture's data folder. They write an archive with
 * the code under test or with the support library's raw writer, and many then patch its bytes at
 * header offsets. They compare tree snapshots to show that a refused or damaged archive leaves the
 * disk as it was. The last test, a fixed-seed fuzz loop, damages one small archive many times and
 * checks that nothing ever lands outside the target.
 */
#include "zip/zip_utilities.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "text/utf8.h"
#include "file_bytes.h"
#include "files/file_io.h"
#include "zip/data_import.h"
#include "zip/entry_names.h"
#include "zip_test_support.h"

namespace nqx::client {

using namespace nqx::text;
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::ReadBytes;
using test::Snapshot;
using test::Text;
using test::Wide;
using test::WriteBytes;

// The folder followed by a "*" segment, which ZipFolder packs as the folder's contents rather than
// the folder under its own name: the content test lists entries without the "Norqal/" prefix.
std::wstring Pattern(const fs::path& folder) {
    return Wide(folder / u8"*");
}

// A data folder as the export finds it: binary files, Chinese names, an empty file, an empty
// subfolder, and a file larger than one copy chunk.
class ZipUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = folder_ / u8"Norqal";
        // Creating the nested empty folder also creates "子目录", which the description file written
        // below needs as its parent.
        fs::create_directories(data_ / u8"子目录" / u8"空文件夹");
        // The length argument keeps the embedded NUL bytes, which a plain C string would cut at
        // the first one.
        WriteBytes(data_ / u8"_backup.auv", Text(std::string("KTRS\0\0\x02\x01", 8)));
        WriteBytes(data_ / u8"子目录" / u8"备份说明.txt", Text("说明"));
        WriteBytes(data_ / u8"empty.txt", {});
        std::vector<uint8_t> large(300000);
        // A fixed seed gives the same bytes on every run, and values below 16 keep the data
        // compressible without being uniform.
        std::mt19937 random(7);
        for (uint8_t& b : large) b = static_cast<uint8_t>(random() % 16);
        WriteBytes(data_ / u8"20240102030405.auv", large);
    }

    // The data folder exported as it is now; the archive's path.
    std::wstring Export() {
        // The archive goes beside the data folder, not inside it, so it is not one of the packed
        // files.
        const std::wstring zip = Wide(folder_ / u8"export.zip");
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(ZipFolder(Wide(data_), zip));
        return zip;
    }

    test::TempFolder folder_;
    fs::path data_;
};

TEST_F(ZipUtilitiesTest, DataFolderComesBackByteIdenticalUnderItsOwnName) {
    // The folder path itself, with no pattern, so entries are stored under "Norqal/" and unpacking
    // recreates the folder by its own name.
    const std::wstring zip = Wide(folder_ / u8"Norqix备份_20240102030405.zip");
    ZipReport report;
    ASSERT_TRUE(ZipFolder(Wide(data_), zip, &report)) << int(report.error);

    const fs::path restored = folder_ / u8"restored";
    ASSERT_TRUE(UnzipToFolder(zip, Wide(restored), &report)) << int(report.error);
    EXPECT_EQ(Snapshot(restored / u8"Norqal"), Snapshot(data_));
    EXPECT_TRUE(fs::is_directory(restored / u8"Norqal" / u8"子目录" / u8"空文件夹"));
    // The restored tree holds the "Norqal" entry itself plus everything the data folder holds, so
    // its snapshot is exactly one larger; any stray extracted file would make it larger still.
    EXPECT_EQ(Snapshot(restored).size(), Snapshot(data_).size() + 1) << "nothing but the data folder";
}

TEST_F(ZipUtilitiesTest, ContentPatternPacksWhatIsInsideWithFolderEntries) {
    const std::wstring zip = Wide(folder_ / u8"content.zip");
    ASSERT_TRUE(ZipFolder(Pattern(data_), zip));
    std::vector<std::wstring> names;
    for (const test::ListedEntry& entry : test::ListArchive(zip))
        names.push_back(FromArchiveName(entry.name, entry.utf8Flag));
    // Sorted because the test does not fix the order of entries in the archive.
    std::sort(names.begin(), names.end());
    // Folder entries end in '/'. The empty subfolder has an entry of its own, or it would not come
    // back.
    const std::vector<std::wstring> expected = {L"20240102030405.auv",  L"_backup.auv",
                                                L"empty.txt",           L"子目录/",
                                                L"子目录/备份说明.txt", L"子目录/空文件夹/"};
    EXPECT_EQ(names, expected);
    for (const test::ListedEntry& entry : test::ListArchive(zip)) {
        if (entry.name.back() == '/') {
            // 0x10 is the DOS directory attribute in the low byte of the external attributes.
            EXPECT_TRUE(entry.externalAttributes & 0x10) << entry.name;
        }
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            // ToArchiveName returns the flag false for any all-ASCII name, whichever encoding is
            // asked for.
            EXPECT_FALSE(entry.utf8Flag) << "plain names keep the flag word 0";
        }
    }
}

TEST_F(ZipUtilitiesTest, ExtractedFilesCarryTheEntryModificationTime) {
    // 400 days back is far from the current time, so a time that was not restored would show, and
    // it is still well after 1980.
    const auto stamp = fs::last_write_time(data_ / u8"empty.txt") - std::chrono::hours(24 * 400);
    fs::last_write_time(data_ / u8"empty.txt", stamp);
    const std::wstring zip = Wide(folder_ / u8"times.zip");
    ASSERT_TRUE(ZipFolder(Pattern(data_), zip));
    const fs::path out = folder_ / u8"out";
    ASSERT_TRUE(UnzipToFolder(zip, Wide(out)));
    const auto restored = fs::last_write_time(out / u8"empty.txt");
    // std::chrono::abs accepts rounding in either direction.
    EXPECT_LE(std::chrono::abs(restored - stamp), std::chrono::seconds(2))
        << "DOS times count in two seconds";
}

TEST_F(ZipUtilitiesTest, FilesFromBefore1980ArePackedAsOf1980) {
    // Sixty years back lands before 1980, which DOS dates cannot hold. Packing must still succeed
    // instead of failing on that time.
    fs::last_write_time(data_ / u8"empty.txt", fs::last_write_time(data_ / u8"empty.txt") -
                                                   std::chrono::hours(24 * 365 * 60));  // the 1960s
    ZipReport report;
    EXPECT_TRUE(ZipFolder(Pattern(data_), Wide(folder_ / u8"old.zip"), &report)) << int(report.error);
}

TEST_F(ZipUtilitiesTest, RefusesToPackANameItsOwnImportWouldRefuse) {
    // UniqueZip owns the handle opened for writing. The ASSERT stops the test before a null handle
    // is used.
    UniqueZip zip(OpenZipForWriting(Wide(folder_ / u8"long.zip")));
    ASSERT_TRUE(zip);
    ZipReport report;
    // 261 characters is one over the limit and 260 passes, pinning the exact boundary for writing
    // as well as for unpacking.
    EXPECT_FALSE(ZipAddFile(zip.get(), std::wstring(261, L'n'), Wide(data_ / u8"empty.txt"),
                            ArchiveNameEncoding::kAnsiCodePage, &report));
    EXPECT_EQ(report.error, ZipError::kEntryNameTooLong);
    EXPECT_TRUE(ZipAddFile(zip.get(), std::wstring(260, L'n'), Wide(data_ / u8"empty.txt"),
                           ArchiveNameEncoding::kAnsiCodePage, &report));
}

TEST_F(ZipUtilitiesTest, NamesWithAndWithoutTheUtf8FlagExtractUnderTheirNames) {
    // Where the ANSI code page holds every character, the bytes are in that page with the flag
    // clear; otherwise ToArchiveName falls back to UTF-8 with the flag set. The test passes either
    // way.
    const ArchiveName native = ToArchiveName(L"café 备份.txt", ArchiveNameEncoding::kAnsiCodePage);
    const std::wstring zip = Wide(folder_ / u8"names.zip");
    // Three entries: UTF-8 bytes with the flag set, whatever ToArchiveName produced, and ASCII
    // with the flag clear.
    test::WriteRawArchive(zip, {{WideToUtf8(L"名字/文件.txt"), "utf8", true},
                                {native.bytes, "native", native.utf8},
                                {"plain.txt", "plain", false}});
    const fs::path out = folder_ / u8"out";
    ASSERT_TRUE(UnzipToFolder(zip, Wide(out)));
    // The '/' in the UTF-8 name also creates the folder "名字".
    EXPECT_EQ(ReadBytes(out / u8"名字" / u8"文件.txt"), Text("utf8"));
    EXPECT_EQ(ReadBytes(out / u8"café 备份.txt"), Text("native"));
    EXPECT_EQ(ReadBytes(out / u8"plain.txt"), Text("plain"));
}

TEST_F(ZipUtilitiesTest, RefusesArchivesWithEntriesOutsideTheTargetAndWritesNothing) {
    const fs::path target = folder_ / u8"target";
    // Parent steps with either separator, rooted paths, a drive with and without a separator,
    // climbing past a normal segment, dot segments padded with a space or an extra dot, and a ':'
    // stream suffix.
    const char* hostile[] = {"../evil.txt",     "..\\evil.txt", "/evil.txt",        "\\evil.txt",
                             "C:/evil.txt",     "C:evil.txt",   "a/../../evil.txt", "a/.. /../evil.txt",
                             "a/...\\evil.txt", "ok.txt:evil"};
    for (const char* name : hostile) {
        const std::wstring zip = Wide(folder_ / u8"hostile.zip");
        // A harmless entry first: the refusal must come before anything is written.
        test::WriteRawArchive(zip, {{"first.txt", "first"}, {name, "evil"}});
        ZipReport report;
        EXPECT_FALSE(UnzipToFolder(zip, Wide(target), &report)) << name;
        EXPECT_EQ(report.error, ZipError::kUnsafeEntryName) << name;
        // The subject is the raw entry name decoded as UTF-8, exactly as written into the archive.
        EXPECT_EQ(report.subject, Utf8ToWide(name));
        // The target not existing shows that every name is checked before even the target folder
        // is created.
        EXPECT_FALSE(fs::exists(target)) << name;
        EXPECT_FALSE(fs::exists(folder_ / u8"evil.txt")) << name;
    }
}

TEST_F(ZipUtilitiesTest, RefusesOverlongNamesInsteadOfCuttingThem) {
    const std::wstring zip = Wide(folder_ / u8"long.zip");
    // 261 bytes, one over the 260 that ZipAddFile still accepts.
    test::WriteRawArchive(zip, {{std::string(261, 'n'), "long"}});
    ZipReport report;
    EXPECT_FALSE(UnzipToFolder(zip, Wide(folder_ / u8"out"), &report));
    EXPECT_EQ(report.error, ZipError::kEntryNameTooLong);
    // The output folder is absent, so the length check ran before the target was created.
    EXPECT_FALSE(fs::exists(folder_ / u8"out"));
}

TEST_F(ZipUtilitiesTest, DamagedEntryNeverReplacesAGoodFile) {
    const std::wstring zip = Wide(folder_ / u8"damaged.zip");
    std::string data(5000, 'x');
    // "Norqal/_backup.auv" is 18 bytes long, so offset 30 + 18 + 3 = 51 is the fourth byte after
    // the name.
    test::WriteRawArchive(zip, {{"Norqal/_backup.auv", data}});
    std::vector<uint8_t> bytes = ReadBytes(zip);
    // Stored after the 30-byte local header and the name: flip a byte of the deflate stream.
    bytes[30 + 18 + 3] ^= 0xFF;
    WriteBytes(zip, bytes);

    // Written after the archive, at the path this entry maps to when unpacked into folder_.
    WriteBytes(data_ / u8"_backup.auv", Text("good index"));
    ZipReport report;
    EXPECT_FALSE(UnzipToFolder(zip, folder_.wide(), &report));
    EXPECT_EQ(report.error, ZipError::kCannotReadArchive);
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv"), Text("good index"));
    // ".nqxpart" is the temporary name an entry is unpacked to, and none may be left behind.
    EXPECT_FALSE(fs::exists(data_ / u8"_backup.auv.nqxpart"));
}

// The import used to move each entry into place as soon as it came out whole, so damage in a later
// entry left the earlier files replaced while the import reported failure.
TEST_F(ZipUtilitiesTest, DamageInALaterEntryReplacesNoEarlierFile) {
    const std::wstring zip = Wide(folder_ / u8"late-damage.zip");
    test::WriteRawArchive(zip, {{"Norqal/_backup.auv", "from the archive"},
                                {"Norqal/20240102030405.auv", std::string(5000, 'y')}});
    std::vector<uint8_t> bytes = ReadBytes(zip);
    // Finding the second local header by its signature puts the patch in the second entry,
    // whatever the first one's compressed length.
    const std::vector<size_t> headers = test::FindSignatures(bytes, test::kLocalHeaderSignature);
    ASSERT_EQ(headers.size(), 2u);
    // "Norqal/20240102030405.auv" is 25 bytes, so the patch lands three bytes into that entry's
    // data.
    bytes[headers[1] + 30 + 25 + 3] ^= 0xFF;  // inside the second entry's deflate stream
    WriteBytes(zip, bytes);

    const test::TreeSnapshot before = Snapshot(data_);
    // Both unpacking paths run on the same damaged archive. One `before` snapshot serves both,
    // since neither may change anything.
    for (const bool folderImport : {false, true}) {
        ZipReport report;
        EXPECT_FALSE(folderImport ? UnzipFolderArchive(zip, folder_.wide(), L"Norqal", &report)
                                  : UnzipToFolder(zip, folder_.wide(), &report));
        EXPECT_EQ(report.error, ZipError::kCannotReadArchive);
        EXPECT_EQ(Snapshot(data_), before) << "no file replaced, no temporary file left";
    }
}

TEST_F(ZipUtilitiesTest, ImportReplacesTheFilesOfTheDataFolder) {
    // Export packs the folder under its own name, as UnzipFolderArchive with the top name "Norqal"
    // requires.
    const std::wstring zip = Export();
    const test::TreeSnapshot exported = Snapshot(data_);
    WriteBytes(data_ / u8"_backup.auv", Text("changed since"));
    ZipReport report;
    // Unpacking into folder_ with the top "Norqal" writes over data_ in place.
    ASSERT_TRUE(UnzipFolderArchive(zip, folder_.wide(), L"Norqal", &report)) << int(report.error);
    EXPECT_EQ(Snapshot(data_), exported);
}

// The import staged beside the data folder: what the running client writes meanwhile is replaced
// at the next start; a file the archive does not hold stays.
TEST_F(ZipUtilitiesTest, StagedImportReplacesTheFilesOnlyAtTheNextStart) {
    const std::wstring zip = Export();
    const test::TreeSnapshot exported = Snapshot(data_);
    WriteBytes(data_ / u8"_backup.auv", Text("changed before the import"));
    ZipReport report;
    // Staging unpacks beside the data folder, so the data folder still holds the changed file
    // right after.
    ASSERT_TRUE(StageDataImport(zip, Wide(data_), &report)) << int(report.error);
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv"), Text("changed before the import"));
    WriteBytes(data_ / u8"_backup.auv", Text("written by the running client"));
    WriteBytes(data_ / u8"子目录" / u8"备份说明.txt", Text("written too"));
    // A file the archive does not hold, which the apply must leave in place.
    WriteBytes(data_ / u8"NQLConfig.ini", Text("not in the archive"));

    // The apply replaces even files written after staging with the archive's copies.
    EXPECT_EQ(ApplyStagedImport(Wide(data_)), StagedImport::kApplied);
    test::TreeSnapshot expected = exported;
    expected["NQLConfig.ini"] = Text("not in the archive");
    EXPECT_EQ(Snapshot(data_), expected);
    // A successful apply removes the staging folder, so the second apply finds nothing and reports
    // kNone.
    EXPECT_FALSE(fs::exists(test::PathOf(StagedImportFolder(Wide(data_)))));
    EXPECT_EQ(ApplyStagedImport(Wide(data_)), StagedImport::kNone);
}

// A refused archive stages nothing and leaves an import staged before; an import cut short (its
// unpacking folder left behind) is never applied.
TEST_F(ZipUtilitiesTest, RefusedOrUnfinishedImportsAreNeverApplied) {
    const std::wstring zip = Export();
    const test::TreeSnapshot exported = Snapshot(data_);
    // A whole import is staged first; the refused archive below must leave it staged.
    ASSERT_TRUE(StageDataImport(zip, Wide(data_)));
    const std::wstring foreign = Wide(folder_ / u8"foreign.zip");
    // "Other/run.bat" lies outside the "Norqal" top entry, so staging is refused with
    // kEntryOutsideTopFolder.
    test::WriteRawArchive(foreign, {{"Norqal/_backup.auv", "foreign"}, {"Other/run.bat", "planted"}});
    ZipReport report;
    EXPECT_FALSE(StageDataImport(foreign, Wide(data_), &report));
    EXPECT_EQ(report.error, ZipError::kEntryOutsideTopFolder);

    // Builds "<data>.import.partial/Norqal" by hand, as an unpacking cut short would leave it.
    // `+=` extends the last segment's name instead of adding a segment.
    fs::path partial = data_;
    partial += u8".import.partial";
    partial /= u8"Norqal";
    fs::create_directories(partial);
    WriteBytes(partial / u8"_backup.auv", Text("half an import"));
    WriteBytes(data_ / u8"_backup.auv", Text("written by the running client"));
    // The apply takes the earlier whole import, not the partial folder: the data ends as exported
    // and the partial folder is discarded.
    EXPECT_EQ(ApplyStagedImport(Wide(data_)), StagedImport::kApplied);
    EXPECT_EQ(Snapshot(data_), exported);
    EXPECT_FALSE(fs::exists(partial.parent_path()));
    // The refused archive's "Other" entry never reached the disk.
    EXPECT_EQ(Snapshot(folder_.path()).count("Other"), 0u);
}

TEST_F(ZipUtilitiesTest, ImportRefusesBackupsThatReachBesideTheDataFolder) {
    // Beside the data folder lies the rest of the user's application data, the Startup folder too.
    const std::wstring zip = Wide(folder_ / u8"planted.zip");
    test::WriteRawArchive(zip, {{"Norqal/_backup.auv", "index"},
                                {"Microsoft/Windows/Start Menu/Programs/Startup/run.bat", "planted"}});
    // The snapshot covers the whole temporary folder, so any file written beside the data folder
    // would show.
    const test::TreeSnapshot before = Snapshot(folder_.path());
    ZipReport report;
    EXPECT_FALSE(UnzipFolderArchive(zip, folder_.wide(), L"Norqal", &report));
    EXPECT_EQ(report.error, ZipError::kEntryOutsideTopFolder);
    // The subject names the entry that reaches outside the data folder.
    EXPECT_EQ(report.subject, L"Microsoft/Windows/Start Menu/Programs/Startup/run.bat");
    EXPECT_EQ(Snapshot(folder_.path()), before);

    // A file entry named exactly like the top folder is refused with the same error.
    test::WriteRawArchive(zip, {{"Norqal", "a file where the folder belongs"}});
    EXPECT_FALSE(UnzipFolderArchive(zip, folder_.wide(), L"Norqal", &report));
    EXPECT_EQ(report.error, ZipError::kEntryOutsideTopFolder);
}

TEST_F(ZipUtilitiesTest, EmptyArchiveExtractsToAnEmptyFolder) {
    const std::wstring zip = Wide(folder_ / u8"empty.zip");
    // An archive with no entries succeeds and leaves the target created and empty.
    test::WriteRawArchive(zip, {});
    ZipReport report;
    ASSERT_TRUE(UnzipToFolder(zip, Wide(folder_ / u8"out"), &report)) << int(report.error);
    EXPECT_TRUE(fs::is_empty(folder_ / u8"out"));
}

TEST_F(ZipUtilitiesTest, ReportsWhatCannotBePackedOrOpened) {
    ZipReport report;
    // Each failure gets its own error: a missing source folder, a missing archive, and a file with
    // no zip structure.
    EXPECT_FALSE(ZipFolder(Wide(folder_ / u8"missing"), Wide(folder_ / u8"a.zip"), &report));
    EXPECT_EQ(report.error, ZipError::kNothingMatches);
    EXPECT_FALSE(UnzipToFolder(Wide(folder_ / u8"missing.zip"), Wide(folder_ / u8"out"), &report));
    EXPECT_EQ(report.error, ZipError::kCannotOpenArchive);
    // Text that merely starts with "PK" is still not an archive.
    WriteBytes(folder_ / u8"not a zip.zip", Text("PK but not really"));
    EXPECT_FALSE(UnzipToFolder(Wide(folder_ / u8"not a zip.zip"), Wide(folder_ / u8"out"), &report));
    EXPECT_EQ(report.error, ZipError::kCannotOpenArchive);
}

TEST_F(ZipUtilitiesTest, ArchiveWrittenInsideThePackedFolderLeavesItselfOut) {
    // The pattern packs the data folder while the archive is being written inside it; the archive
    // must not pack itself.
    const std::wstring zip = Wide(data_ / u8"inside.zip");
    ASSERT_TRUE(ZipFolder(Pattern(data_), zip));
    for (const test::ListedEntry& entry : test::ListArchive(zip)) EXPECT_NE(entry.name, "inside.zip");
}

// Deflate data that ends before the declared size: minizip stops quietly there and skips its CRC
// check, so a short file used to replace the good one and the import reported success.
TEST_F(ZipUtilitiesTest, EntryShorterOrLongerThanDeclaredNeverReplacesAGoodFile) {
    const std::wstring zip = Wide(folder_ / u8"short.zip");
    test::WriteRawArchive(zip, {{"Norqal/_backup.auv", std::string(5000, 'x')}});
    const std::vector<uint8_t> sound = ReadBytes(zip);
    // Sizes one above, one below and far below the true 5000. Local and central headers are
    // patched alike, so the headers agree and only the data disagrees with them.
    for (const uint32_t declared : {5001u, 4999u, 1u}) {
        std::vector<uint8_t> bytes = sound;
        for (size_t at : test::FindSignatures(bytes, test::kLocalHeaderSignature))
            test::WriteLe32(&bytes, at + test::kLocalUncompressedSize, declared);
        for (size_t at : test::FindSignatures(bytes, test::kCentralHeaderSignature))
            test::WriteLe32(&bytes, at + test::kCentralUncompressedSize, declared);
        // The same path as `zip`, so each round replaces the archive being tested.
        WriteBytes(folder_ / u8"short.zip", bytes);

        WriteBytes(data_ / u8"_backup.auv", Text("good index"));
        ZipReport report;
        EXPECT_FALSE(UnzipToFolder(zip, folder_.wide(), &report)) << declared;
        EXPECT_EQ(report.error, ZipError::kCannotReadArchive) << declared;
        EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv"), Text("good index")) << declared;
        EXPECT_FALSE(fs::exists(data_ / u8"_backup.auv.nqxpart")) << declared;
    }
}

// 32 central entries that all point at one local entry: 32 times the data from one copy.
TEST_F(ZipUtilitiesTest, RefusesEntriesThatShareOrOverlapTheirData) {
    const std::wstring zip = Wide(folder_ / u8"overlap.zip");
    std::mt19937 random(5);
    // Random bytes barely compress, so each entry's data runs to about 3000 bytes.
    std::string noise(3000, '\0');  // stays about as long when deflated
    for (char& c : noise) c = static_cast<char>(random());
    test::WriteRawArchive(zip, {{"Norqal/a", noise}, {"Norqal/b", noise}, {"Norqal/c", noise}});
    const std::vector<uint8_t> sound = ReadBytes(zip);
    const std::vector<size_t> central = test::FindSignatures(sound, test::kCentralHeaderSignature);
    ASSERT_EQ(central.size(), 3u);
    // Local header offsets read from the central directory, used to place the overlaps.
    const uint32_t second = test::ReadLe32(sound, central[1] + test::kCentralLocalHeaderOffset);
    const uint32_t third = test::ReadLe32(sound, central[2] + test::kCentralLocalHeaderOffset);
    // The third entry's local header moved onto the first's, then into the middle of the second's data.
    for (const uint32_t offset : {0u, second + 40}) {
        std::vector<uint8_t> bytes = sound;
        if (offset != 0) {  // a local header copied into the data it overlaps, so minizip accepts it
            std::copy(sound.begin() + third, sound.begin() + third + 38, bytes.begin() + offset);
        }
        test::WriteLe32(&bytes, central[2] + test::kCentralLocalHeaderOffset, offset);
        WriteBytes(folder_ / u8"overlap.zip", bytes);
        const fs::path out = folder_ / u8"out";
        ZipReport report;
        EXPECT_FALSE(UnzipToFolder(zip, Wide(out), &report)) << offset;
        EXPECT_EQ(report.error, ZipError::kOverlappingEntries) << offset;
        EXPECT_FALSE(fs::exists(out)) << offset;
    }
}

TEST_F(ZipUtilitiesTest, RefusesArchivesBeyondTheBudgetsBeforeWritingAnything) {
    const std::wstring zip = Wide(folder_ / u8"large.zip");
    test::WriteRawArchive(zip, {{"Norqal/a", std::string(100, 'a')}, {"Norqal/b", std::string(100, 'b')}});
    std::vector<uint8_t> bytes = ReadBytes(zip);
    // Each entry alone fits; together they declare more than an import may write.
    const uint32_t half = static_cast<uint32_t>(kMaxImportBytes / 2 + 1);
    for (size_t at : test::FindSignatures(bytes, test::kLocalHeaderSignature))
        test::WriteLe32(&bytes, at + test::kLocalUncompressedSize, half);
    for (size_t at : test::FindSignatures(bytes, test::kCentralHeaderSignature))
        test::WriteLe32(&bytes, at + test::kCentralUncompressedSize, half);
    WriteBytes(folder_ / u8"large.zip", bytes);
    const fs::path out = folder_ / u8"out";
    ZipReport report;
    EXPECT_FALSE(UnzipToFolder(zip, Wide(out), &report));
    EXPECT_EQ(report.error, ZipError::kArchiveTooLarge);
    EXPECT_FALSE(fs::exists(out));

    std::vector<test::RawEntry> many;
    // The loop runs to kMaxImportEntries inclusive: one empty entry more than the limit allows.
    for (uint64_t i = 0; i <= kMaxImportEntries; ++i) many.push_back({"Norqal/" + std::to_string(i), ""});
    test::WriteRawArchive(zip, many);
    EXPECT_FALSE(UnzipToFolder(zip, Wide(out), &report));
    EXPECT_EQ(report.error, ZipError::kTooManyEntries);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ZipUtilitiesTest, RefusesDeviceNamesInAnySegmentAndWritesNothing) {
    // Device names bare, with an extension, with a trailing space before the extension, with
    // trailing dots and a space, as the first segment or a middle one, and the console output
    // name.
    for (const char* name : {"Norqal/CON", "Norqal/aux.txt", "Norqal/NUL .auv", "Norqal/com1. .", "prn/x.txt",
                             "Norqal/lpt9/x", "Norqal/CONOUT$"}) {
        const std::wstring zip = Wide(folder_ / u8"device.zip");
        test::WriteRawArchive(zip, {{"Norqal/first.txt", "harmless"}, {name, "device"}});
        const fs::path out = folder_ / u8"out";
        ZipReport report;
        EXPECT_FALSE(UnzipToFolder(zip, Wide(out), &report)) << name;
        EXPECT_EQ(report.error, ZipError::kUnsafeEntryName) << name;
        EXPECT_FALSE(fs::exists(out)) << name;
    }
}

TEST_F(ZipUtilitiesTest, TemporaryFilesNeverOverwriteOrDeleteExistingFiles) {
    // A file already sits at the temporary name an entry would be unpacked to.
    WriteBytes(data_ / u8"_backup.auv.nqxpart", Text("someone else's"));
    const std::wstring zip = Wide(folder_ / u8"export.zip");
    test::WriteRawArchive(zip, {{"Norqal/_backup.auv", "restored"}});
    ZipReport report;
    // The extraction writes its temporary file elsewhere, so the existing file survives and the
    // restore still succeeds.
    ASSERT_TRUE(UnzipToFolder(zip, folder_.wide(), &report)) << int(report.error);
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv"), Text("restored"));
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv.nqxpart"), Text("someone else's"));
    // No numbered temporary variant is left behind.
    EXPECT_FALSE(fs::exists(data_ / u8"_backup.auv.1.nqxpart"));

    // A damaged entry drops only its own temporary file.
    std::vector<uint8_t> bytes = ReadBytes(zip);
    // 30 + 18 + 2 is the third byte after the 18-byte name, damaging the entry's data.
    bytes[30 + 18 + 2] ^= 0xFF;
    WriteBytes(folder_ / u8"export.zip", bytes);
    EXPECT_FALSE(UnzipToFolder(zip, folder_.wide(), &report));
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv"), Text("restored"));
    EXPECT_EQ(ReadBytes(data_ / u8"_backup.auv.nqxpart"), Text("someone else's"));
    EXPECT_FALSE(fs::exists(data_ / u8"_backup.auv.1.nqxpart"));
}

// Within the name limit, but the temporary name would not fit the file system's segment limit.
TEST_F(ZipUtilitiesTest, NameWhoseTemporaryNameCannotExistFailsBeforeAnythingIsWritten) {
    const std::wstring zip = Wide(folder_ / u8"long.zip");
    // The segment is three characters short of the segment limit, so it fits by itself but not
    // with ".nqxpart" appended.
    const std::string name = "Norqal/" + std::string(nqx::files::kMaxPathSegment - 3, 'n');
    // The whole name stays within the entry name limit, so the refusal can only come from the
    // temporary name.
    ASSERT_LE(name.size(), kMaxEntryNameBytes);
    test::WriteRawArchive(zip, {{"Norqal/first.txt", "harmless"}, {name, "long"}});
    const fs::path out = folder_ / u8"out";
    ZipReport report;
    EXPECT_FALSE(UnzipToFolder(zip, Wide(out), &report));
    EXPECT_EQ(report.error, ZipError::kEntryNameTooLong);
    EXPECT_FALSE(fs::exists(out));
}

// Bounded random damage to a valid archive (and its names turned into "../../"): whatever minizip
// makes of it, extraction either succeeds or fails, and nothing appears outside the target.
TEST(ZipUtilities, DamagedArchivesNeverWriteOutsideTheTarget) {
    constexpr int kArchives = 300;
    test::TempFolder folder;
    const std::wstring seedZip = Wide(folder / u8"seed.zip");
    test::WriteRawArchive(
        seedZip,
        {{"Norqal/a.txt", std::string(300, 'a')}, {"Norqal/sub/", ""}, {"Norqal/sub/b.txt", "bbbb"}});
    const std::vector<uint8_t> seed = ReadBytes(folder / u8"seed.zip");
    const fs::path box = folder / u8"box";
    const fs::path target = box / u8"target";
    fs::create_directories(box);
    // Taken before the loop: the empty box is part of it, so every round, once target is removed,
    // must match it exactly.
    const test::TreeSnapshot outside = Snapshot(folder.path());

    std::mt19937 random(31);
    int extracted = 0;
    for (int n = 0; n < kArchives; ++n) {
        std::vector<uint8_t> bytes = seed;
        // In half the archives each occurrence of "Norqal" is independently overwritten with six
        // bytes that climb two levels, so all lengths and offsets stay the same.
        if (random() % 2) {
            const std::string up = random() % 2 ? "../../" : "..\\..\\";
            for (size_t at = 0; at + 6 <= bytes.size(); ++at) {
                if (std::equal(bytes.begin() + at, bytes.begin() + at + 6, "Norqal")) {
                    if (random() % 2) std::copy(up.begin(), up.end(), bytes.begin() + at);
                }
            }
        }
        // Zero to three bytes overwritten at random positions.
        for (int flips = static_cast<int>(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        WriteBytes(folder / u8"fuzz.zip", bytes);
        // The bool result adds 1 for each archive that extracted.
        extracted += UnzipToFolder(Wide(folder / u8"fuzz.zip"), Wide(target));
        std::error_code ignored;
        // The target is cleared each round so that one archive's files cannot hide the next one's.
        // The error is ignored because the target may not exist.
        fs::remove_all(target, ignored);
        fs::remove(folder / u8"fuzz.zip");
        // ASSERT stops at the first archive that left anything outside the target.
        ASSERT_EQ(Snapshot(folder.path()), outside) << "archive " << n;
    }
    // At least one variant must extract, so the run also shows that some damaged archives still
    // unpack.
    EXPECT_GT(extracted, 0);
    std::printf("[ fuzz ] %d damaged archives, %d extracted\n", kArchives, extracted);
}

}  // namespace
}  // namespace nqx::client
