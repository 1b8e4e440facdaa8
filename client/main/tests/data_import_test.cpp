// The import staged beside the data folder and applied at the next start: whole or not at all.
#include "zip/data_import.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "file_bytes.h"
#include "files/file_io.h"
#include "text/utf8.h"
#include "import_fixture.h"
#include "zip/import_journal.h"
#include "zip/import_messages.h"
#include "zip/import_places.h"
#include "zip_test_support.h"

namespace nqx::client {
namespace {

namespace fs = std::filesystem;
using test::FilesOf;
using test::FileTree;

std::string Describe(const ApplyReport& report) {
    return "stayed " + nqx::text::WideToUtf8(report.stayed) + ", obstacle " +
           std::to_string(int(report.obstacle));
}

#ifdef _WIN32
// An open handle that does not share delete, as a scanner or a viewer holds a file.
nqx::files::UniqueNativeFile Hold(const fs::path& path) {
    nqx::files::UniqueNativeFile held(::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(held) << path;
    return held;
}
#endif

// A data folder of its own with archive A staged beside it: one case of a table.
struct StagedA {
    test::TempFolder folder;
    test::ImportFixture fixture = test::MakeImportFixture(folder.path());
    std::wstring data = test::Wide(fixture.data);
    bool staged = StageDataImport(fixture.archiveA, data);
};

// Takes every write permission away, or gives the owner's back.
void SetReadOnly(const fs::path& path, bool readOnly) {
    if (readOnly)
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    else
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// One start's apply with every disk step shown to observer first.
StagedImport ApplyWatched(const std::wstring& data, nqx::files::DiskStepObserver observer,
                          ApplyReport* report) {
    nqx::files::SetDiskStepObserver(observer);
    const StagedImport result = ApplyStagedImport(data, report);
    nqx::files::SetDiskStepObserver(nullptr);
    return result;
}

class DataImportTest : public ::testing::Test {
protected:
    void SetUp() override { fixture_ = test::MakeImportFixture(folder_.path()); }
    std::wstring Data() const { return test::Wide(fixture_.data); }

    test::TempFolder folder_;
    test::ImportFixture fixture_;
};

TEST_F(DataImportTest, SecondImportTakesThePlaceOfTheFirstWhole) {
    ASSERT_TRUE(StageDataImport(fixture_.archiveA, Data()));
    ASSERT_TRUE(StageDataImport(fixture_.archiveB, Data()));
    EXPECT_EQ(test::Which(FilesOf(fixture_.data)), "old") << "nothing changes before the start";
    ApplyReport report;
    EXPECT_EQ(ApplyStagedImport(Data(), &report), StagedImport::kApplied) << Describe(report);
    EXPECT_EQ(test::Which(FilesOf(fixture_.data)), "B");
    EXPECT_TRUE(test::ImportLeftovers(folder_.path()).empty());
}

// A refused second archive leaves the first staged, and the window says the first still holds;
// "数据未作改动" only when nothing is staged either.
TEST_F(DataImportTest, RefusedSecondImportLeavesTheFirstAndSaysSo) {
    ASSERT_TRUE(StageDataImport(fixture_.archiveA, Data()));
    const std::wstring foreign = test::Wide(folder_ / u8"foreign.zip");
    test::WriteRawArchive(foreign, {{"Norqal/_backup.auv", "foreign"}, {"Other/run.bat", "planted"}});
    ZipReport report;
    EXPECT_FALSE(StageDataImport(foreign, Data(), &report));
    ASSERT_TRUE(HasStagedImport(Data()));
    const std::wstring text = StageFailureText(report.error, true, HasStagedImport(Data()));
    EXPECT_EQ(text.find(L"数据未作改动"), std::wstring::npos) << "the data changes at the restart";
    EXPECT_NE(text.find(L"之前导入的数据不受影响"), std::wstring::npos);
    ApplyReport applied;
    EXPECT_EQ(ApplyStagedImport(Data(), &applied), StagedImport::kApplied) << Describe(applied);
    EXPECT_EQ(test::Which(FilesOf(fixture_.data)), "A");
}

// A refused import the start cannot set aside is still given up for good (marked, when it can be
// marked): the person's work after that start is never overlaid by it. One whose mark cannot be made
// either stops the start, as a journal that stays does, and says so.
std::optional<import::Places> g_places;
bool g_blockMark = false;
int g_asideRenames = 0;

void BlockTheSetAside(const char* step) {
    const std::string name = step;
    if (name == "rename" && ++g_asideRenames == 1)
        fs::create_directories(test::PathOf(g_places->aside) / u8"in the way");
    if (name == "create" && g_blockMark) fs::create_directories(test::PathOf(g_places->givenUp));
}

TEST_F(DataImportTest, ARefusedImportThatCannotBeSetAsideNeverComesBack) {
    // The whole message around the path it names: the file refused, or the staged import that
    // stays. No journal was written, so none is said to stay.
    const struct {
        const char* name;
        bool blockMark;
        StagedImport result;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {"marked given up", false, StagedImport::kRefused, L"导入的数据未能恢复：“",
         L"”该文件为只读文件。\r\n您的数据保持原样，未作改动。这次导入已放弃；如仍需恢复，请排除上述问题后"
         L"重新导入。"},
        {"not even marked", true, StagedImport::kStuck, L"导入的数据未能恢复，导入的数据“",
         L"”无法放弃。\r\n您的数据保持原样，未作改动；为免导入的数据日后覆盖您之后的改动，Norqix这次不会启动"
         L"。"
         L"请关闭可能占用这些文件的程序后重新启动Norqix。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedA one;
        const auto& [folder, fixture, data, staged] = one;
        ASSERT_TRUE(staged);
        const fs::path login = fixture.data / u8"LoginInfo.ini";
        SetReadOnly(login, true);
        g_places = import::PlacesOf(data);
        g_blockMark = c.blockMark;
        g_asideRenames = 0;
        ApplyReport report;
        const StagedImport result = ApplyWatched(data, BlockTheSetAside, &report);
        EXPECT_GT(g_asideRenames, 0) << "the set-aside was never tried";
        EXPECT_EQ(result, c.result) << Describe(report);
        EXPECT_EQ(test::Which(FilesOf(fixture.data)), "old");
        EXPECT_FALSE(report.journalStays);
        const std::wstring named = result == StagedImport::kStuck
                                       ? StagedImportFolder(data)
                                       : nqx::files::JoinPath(data, L"LoginInfo.ini");
        EXPECT_EQ(ApplyOutcomeText(result, report), c.before + named + c.after);
        fs::remove_all(test::PathOf(g_places->aside));
        SetReadOnly(login, false);
        if (result == StagedImport::kStuck) continue;  // nothing ran: the next start may apply it

        // The person's work in the run that went on, then the next start.
        test::WriteBytes(login, test::Text("written after the start"));
        EXPECT_EQ(ApplyStagedImport(data, &report), StagedImport::kNone) << Describe(report);
        EXPECT_EQ(
            FilesOf(fixture.data),
            test::Overlay(test::OldFiles(), {{"LoginInfo.ini", test::Text("written after the start")}}));
        EXPECT_TRUE(test::ImportLeftovers(folder.path()).empty());
    }
}

TEST(ImportTexts, StagingFailuresSayWhatIsStaged) {
    struct Case {
        ZipError error;
        bool before, now;
        const wchar_t* says;
    };
    const Case cases[] = {
        {ZipError::kCannotReadArchive, false, false, L"恢复失败：该文件不是完整的Norqix备份，数据未作改动。"},
        {ZipError::kEntryOutsideTopFolder, true, true, L"仍将在重新启动后生效"},
        {ZipError::kCannotWriteFile, true, false, L"之前导入的数据已放弃"},
        {ZipError::kCannotCreateFolder, false, false, L"恢复失败：无法写入导入的数据"},
    };
    for (const Case& c : cases) {
        const std::wstring text = StageFailureText(c.error, c.before, c.now);
        EXPECT_NE(text.find(c.says), std::wstring::npos) << int(c.error) << c.before << c.now;
        EXPECT_EQ(text.find(L"数据未作改动") != std::wstring::npos, !c.now) << int(c.error);
    }
}

// The journal lies in the person's folder: a line is taken only as a plain path below the data
// folder, and a journal cut short or holding any other line is corrupt as a whole.
TEST(ImportJournal, OnlyWholeJournalsOfPlainRelativePathsAreValid) {
    test::TempFolder folder;
    const std::wstring path = test::Wide(folder / u8"journal");
    const std::wstring sep(1, nqx::files::kPathSeparator);
    const import::Journal written{{L"LoginInfo.ini", L"子目录" + sep + L"a.dat"}};
    ASSERT_TRUE(import::WriteJournal(path, test::Wide(folder / u8"journal.partial"), written));
    EXPECT_FALSE(fs::exists(folder / u8"journal.partial"));
    import::Journal read;
    ASSERT_EQ(import::ReadJournal(path, &read), import::JournalRead::kValid);
    EXPECT_EQ(read.files, written.files);

    const std::string s = nqx::text::WideToUtf8(sep);
    const std::pair<const char*, std::string> corrupt[] = {
        {"empty", ""},
        {"zero-filled", std::string(64, '\0')},
        {"cut mid-line", "LoginInfo.ini\n子目录" + s + "a.d"},
        {"parent", ".." + s + "x\n"},
        {"dots and spaces", "a" + s + ". .\n"},
        {"drive", "C:" + s + "x\n"},
        {"rooted", s + "x\n"},
        {"device name", "NUL.txt\n"},
        {"stream", "LoginInfo.ini:evil\n"},
        {"empty segment", "a" + s + s + "b\n"},
        {"dot segment", "." + s + "b\n"},
        {"empty line", "a\n\nb\n"},
        {"not UTF-8", "\xff\xfe\n"},
        {"control character", "a\rb\n"},
        {"a folder", "a" + s + "\n"},
    };
    for (const auto& [name, text] : corrupt) {
        test::WriteBytes(test::PathOf(path), std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(import::ReadJournal(path, &read), import::JournalRead::kCorrupt) << name;
        EXPECT_TRUE(read.files.empty()) << name;
    }
    EXPECT_EQ(import::ReadJournal(test::Wide(folder / u8"missing"), &read), import::JournalRead::kUnreadable);
}

#ifdef _WIN32
// A scanner or viewer holding a file of the first import while the second is staged: the second
// goes in whole, or fails with the first staged whole, and the window says which.
TEST_F(DataImportTest, SecondImportOverAHeldFirstLeavesOneWhole) {
    ASSERT_TRUE(StageDataImport(fixture_.archiveA, Data()));
    ZipReport report;
    bool staged = false;
    {
        const auto held =
            Hold(test::PathOf(StagedImportFolder(Data())) / u8"Norqal" / u8"子目录" / u8"a.dat");
        staged = StageDataImport(fixture_.archiveB, Data(), &report);
        ASSERT_TRUE(HasStagedImport(Data()));
    }
    if (!staged) {
        const std::wstring text = StageFailureText(report.error, true, HasStagedImport(Data()));
        EXPECT_NE(text.find(L"之前导入的数据不受影响"), std::wstring::npos);
    }
    std::printf("[ held     ] the second import %s\n", staged ? "went in" : "failed, the first stays");
    ApplyReport applied;
    EXPECT_EQ(ApplyStagedImport(Data(), &applied), StagedImport::kApplied) << Describe(applied);
    EXPECT_EQ(test::Which(FilesOf(fixture_.data)), staged ? "B" : "A");
    EXPECT_TRUE(test::ImportLeftovers(folder_.path()).empty());
}
#endif

// Each obstacle stops the apply before anything moves; the start names the file, says the data is
// as it was and that the import is given up, which no later start applies.
TEST_F(DataImportTest, ObstaclesLeaveTheDataUntouchedAndSaySo) {
    struct Case {
        const char* name;
        const char8_t* blocked;  // relative to the data folder, or to the staged copy when staged
        bool staged;
        ImportObstacle obstacle;
        std::function<std::function<void()>(const fs::path&)> block;  // returns the removal
    };
    const auto folderInTheWay = [](const fs::path& path) {
        fs::create_directories(path / u8"inner");
        return std::function<void()>([path] { fs::remove_all(path); });
    };
    const auto fileInTheWay = [](const fs::path& path) {
        test::WriteBytes(path, test::Text("a file, not a folder"));
        return std::function<void()>([path] { fs::remove(path); });
    };
    const auto readOnly = [](const fs::path& path) {
        SetReadOnly(path, true);
        return std::function<void()>([path] { SetReadOnly(path, false); });
    };
    std::vector<Case> cases = {
        {"folder in the way", u8"added.xml", false, ImportObstacle::kFolderInTheWay, folderInTheWay},
        {"file in the way", u8"新目录", false, ImportObstacle::kFileInTheWay, fileInTheWay},
        {"read-only target", u8"LoginInfo.ini", false, ImportObstacle::kReadOnly, readOnly},
    };
#ifdef _WIN32
    const auto held = [](const fs::path& path) {
        auto handle = std::make_shared<nqx::files::UniqueNativeFile>(Hold(path));
        return std::function<void()>([handle] { handle->reset(); });
    };
    cases.push_back({"held target", u8"_backup.auv", false, ImportObstacle::kHeld, held});
    cases.push_back({"held staged file", u8"子目录/a.dat", true, ImportObstacle::kHeld, held});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedA one;
        const auto& [folder, fixture, data, staged] = one;
        ASSERT_TRUE(staged);
        const fs::path blocked =
            (c.staged ? test::PathOf(StagedImportFolder(data)) / u8"Norqal" : fixture.data) / c.blocked;
        std::function<void()> unblock = c.block(blocked);
        const FileTree before = FilesOf(fixture.data);

        ApplyReport report;
        EXPECT_EQ(ApplyStagedImport(data, &report), StagedImport::kRefused);
        EXPECT_EQ(FilesOf(fixture.data), before);
        EXPECT_EQ(report.obstacle, c.obstacle);
        EXPECT_EQ(fs::path(test::PathOf(report.stayed)).lexically_normal(), blocked.lexically_normal());
        EXPECT_FALSE(report.stagedKept);
        EXPECT_FALSE(HasStagedImport(data));
        const std::wstring text = ApplyOutcomeText(StagedImport::kRefused, report);
        EXPECT_NE(text.find(report.stayed), std::wstring::npos);
        EXPECT_NE(text.find(L"您的数据保持原样"), std::wstring::npos);
        EXPECT_NE(text.find(L"这次导入已放弃"), std::wstring::npos);

        unblock();
        EXPECT_EQ(ApplyStagedImport(data), StagedImport::kNone);
        EXPECT_EQ(test::Which(FilesOf(fixture.data)), "old");
        EXPECT_TRUE(test::ImportLeftovers(folder.path()).empty());
    }
}

// An obstacle the check could not see (it turns up while the files move): every file goes back and
// the folders the apply made go again. The obstacle is a folder put where A's new top-level file will
// land, at each rename of the apply.
std::optional<fs::path> g_data;
int g_renames = 0, g_blockAt = 0;

void BlockNewFilesAt(const char* step) {
    if (std::string(step) != "rename" || ++g_renames != g_blockAt) return;
    for (const auto& [name, bytes] : test::ArchiveFiles("A")) {
        const fs::path path = *g_data / std::u8string(name.begin(), name.end());
        if (!test::OldFiles().count(name) && name.find('/') == std::string::npos && !fs::exists(path))
            fs::create_directories(path);
    }
}

TEST_F(DataImportTest, AFileThatStaysMidwayPutsEveryFileBack) {
    int refused = 0;
    for (g_blockAt = 1; g_blockAt < 1000; ++g_blockAt) {
        SCOPED_TRACE(g_blockAt);
        const StagedA one;
        const auto& [folder, fixture, data, staged] = one;
        ASSERT_TRUE(staged);
        g_data = fixture.data;
        g_renames = 0;
        ApplyReport report;
        const StagedImport result = ApplyWatched(data, BlockNewFilesAt, &report);
        if (result == StagedImport::kApplied) {
            EXPECT_EQ(test::Which(FilesOf(fixture.data)), "A");
            if (g_renames < g_blockAt) break;  // past the apply's last rename
            continue;
        }
        ++refused;
        EXPECT_EQ(result, StagedImport::kRefused);
        // The folder seen before its file's turn, or met by the move itself.
        EXPECT_TRUE(report.obstacle == ImportObstacle::kFolderInTheWay ||
                    report.obstacle == ImportObstacle::kCannotMove)
            << int(report.obstacle);
        EXPECT_EQ(test::Which(FilesOf(fixture.data)), "old");
        EXPECT_FALSE(fs::exists(fixture.data / u8"新目录")) << "a folder the apply made stays";
        EXPECT_FALSE(report.stagedKept);
        EXPECT_TRUE(test::ImportLeftovers(folder.path()).empty());
    }
    EXPECT_GT(refused, 0) << "no rename was ever blocked";
}

}  // namespace
}  // namespace nqx::client
