// Ending the process at every disk step of an import never leaves the data folder a mix: after the
// next start it holds wholly the old files or wholly one archive's. The cut runs in crash_writer.exe;
// the next start is this process's own apply.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../import_fixture.h"
#include "crash_child.h"
#include "files/file_io.h"
#include "zip/data_import.h"
#include "zip/import_messages.h"

namespace nqx::client::crash {
namespace {

using test::FilesOf;
using test::FileTree;
using test::Overlay;
using test::Which;

long StepsOf(const ChildResult& run) {
    long steps = 0;
    EXPECT_EQ(std::sscanf(run.output.c_str(), "steps %ld", &steps), 1) << run.output;
    return steps;
}

// The disk steps of a whole apply of A over the fixture.
long ApplySteps() {
    test::TempFolder folder;
    const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
    if (!StageDataImport(fixture.archiveA, test::Wide(fixture.data))) return 0;
    return StepsOf(RunWriter("import-apply", folder.path(), 0));
}

struct Sweep {
    const char* cut;
    // Before the cut: A is staged; "stage-second" also stages nothing more.
    std::vector<std::string> allowed;
};

// One cut at step k of a fresh fixture with A staged, and the next start (itself cut at step j of
// its own when j > 0, then started once more); what the data folder holds then, or a fault.
std::string CutAndStart(const char* cut, long k, long j) {
    test::TempFolder folder;
    const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
    const std::wstring data = test::Wide(fixture.data);
    if (!StageDataImport(fixture.archiveA, data)) return "A does not stage";
    const ChildResult run = RunWriter(cut, folder.path(), k);
    if (run.exitCode != kEndedAtStep) return "the cut did not reach its step: " + run.output;
    if (j > 0) {
        const ChildResult start = RunWriter("import-apply", folder.path(), j);
        if (start.exitCode != kEndedAtStep && start.exitCode != 0 && start.exitCode != 1)
            return "the cut start ended with " + std::to_string(start.exitCode);
    }
    ApplyReport report;
    const StagedImport applied = ApplyStagedImport(data, &report);
    if (applied == StagedImport::kRefused || applied == StagedImport::kStuck)
        return "the start refused the import at " + nqx::text::WideToUtf8(report.stayed);
    if (const auto left = test::ImportLeftovers(folder.path()); !left.empty())
        return "left beside: " + left[0];
    return Which(FilesOf(fixture.data));
}

TEST(ImportCuts, EveryCutEndsWhollyOldOrWhollyOneArchive) {
    const Sweep sweeps[] = {
        // A is whole until B is; a cut between may leave nothing staged.
        {"import-stage-second", {"old", "A", "B"}},
        // The apply is finished at the next start, whatever step it was cut at.
        {"import-apply", {"A"}},
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.cut);
        long steps = 0;
        {
            test::TempFolder folder;
            const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
            ASSERT_TRUE(StageDataImport(fixture.archiveA, test::Wide(fixture.data)));
            const ChildResult clean = RunWriter(sweep.cut, folder.path(), 0);
            ASSERT_EQ(clean.exitCode, 0u) << clean.output;
            steps = StepsOf(clean);
            ASSERT_GT(steps, 10);
        }
        std::map<std::string, int> outcomes;
        for (long k = 1; k <= steps; ++k) {
            const std::string outcome = CutAndStart(sweep.cut, k, 0);
            ++outcomes[outcome];
            EXPECT_NE(std::find(sweep.allowed.begin(), sweep.allowed.end(), outcome), sweep.allowed.end())
                << "cut at step " << k << " of " << steps << ": " << outcome;
        }
        for (const auto& [outcome, count] : outcomes)
            std::printf("[ cuts     ] %s: %s x%d\n", sweep.cut, outcome.c_str(), count);
    }
}

// The start that rolls a cut apply back is cut too, at every step of its own, at a cut taken halfway
// through the files.
TEST(ImportCuts, ACutRecoveryIsFinishedAtTheStartAfter) {
    const long applySteps = ApplySteps();
    ASSERT_GT(applySteps, 10);
    long recoverySteps = 0;
    const long halfway = applySteps / 2;
    {
        test::TempFolder folder;
        const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
        ASSERT_TRUE(StageDataImport(fixture.archiveA, test::Wide(fixture.data)));
        ASSERT_EQ(RunWriter("import-apply", folder.path(), halfway).exitCode, kEndedAtStep);
        ASSERT_NE(Which(FilesOf(fixture.data)), "A") << "halfway is not halfway";
        recoverySteps = StepsOf(RunWriter("import-apply", folder.path(), 0));
        ASSERT_GT(recoverySteps, applySteps) << "the recovery rolls back before it applies";
        EXPECT_EQ(Which(FilesOf(fixture.data)), "A");
    }
    for (long j = 1; j <= recoverySteps; ++j)
        EXPECT_EQ(CutAndStart("import-apply", halfway, j), "A") << "recovery cut at step " << j;
}

// A staged with its apply cut halfway: the journal written, some files moved in.
void CutHalfway(const std::filesystem::path& folder, const test::ImportFixture& fixture, long applySteps) {
    ASSERT_TRUE(StageDataImport(fixture.archiveA, test::Wide(fixture.data)));
    ASSERT_EQ(RunWriter("import-apply", folder, applySteps / 2).exitCode, kEndedAtStep);
    ASSERT_TRUE(std::filesystem::exists(folder / u8"Norqal.import.journal"))
        << "halfway is not inside the moves";
    ASSERT_NE(Which(FilesOf(fixture.data)), "old") << "nothing had moved yet";
}

// The retried apply's obstacle: once its journal is written (the first flush), a folder appears
// where A's new top-level file lands, at its second rename (the first file's move).
std::filesystem::path g_blockedData;
bool g_flushed = false;
int g_renamesAfterFlush = 0;

void BlockNewFilesOnceMoving(const char* step) {
    const std::string name = step;
    if (name == "flush") g_flushed = true;
    if (name != "rename" || !g_flushed || ++g_renamesAfterFlush != 2) return;
    for (const auto& [file, bytes] : test::ArchiveFiles("A")) {
        const std::filesystem::path path = g_blockedData / std::u8string(file.begin(), file.end());
        if (!test::OldFiles().count(file) && file.find('/') == std::string::npos)
            std::filesystem::create_directories(path);
    }
}

// The journal of an apply cut halfway, then damaged or forged: the start trusts none of its lines,
// puts every file back from what the rollback and added folders hold, removes the folder the cut
// apply created, touches nothing outside the data folder, and a retried apply ends wholly A, or
// wholly old when it meets an obstacle.
TEST(ImportCuts, ADamagedOrForgedJournalNeverLeavesAMix) {
    const long applySteps = ApplySteps();
    ASSERT_GT(applySteps, 10);
    struct Case {
        const char* name;
        std::string journal;  // "{outside}" stands for the sentinel's absolute path
    };
    const Case cases[] = {
        {"empty", ""},
        {"zero-filled", std::string(4096, '\0')},
        {"cut mid-line", "_backup.auv\nLoginInfo.ini\n\xe5\xad\x90\xe7\x9b\xae\xe5\xbd\x95\\a.d"},
        {"parent", "_backup.auv\n..\\outside.txt\n"},
        {"absolute", "{outside}\n"},
        {"device name", "CON\n"},
        {"device name in a folder", "\xe5\xad\x90\xe7\x9b\xae\xe5\xbd\x95\\aux.txt\n"},
        {"stream", "LoginInfo.ini:evil\n"},
        {"rooted", "\\outside.txt\n"},
    };
    for (const Case& c : cases) {
        for (const bool obstacle : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (obstacle ? ", retried apply blocked" : ""));
            test::TempFolder folder;
            const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
            const std::wstring data = test::Wide(fixture.data);
            ASSERT_NO_FATAL_FAILURE(CutHalfway(folder.path(), fixture, applySteps));
            const std::filesystem::path journal = folder.path() / u8"Norqal.import.journal";
            const std::filesystem::path outside = folder.path() / u8"outside.txt";
            test::WriteBytes(outside, test::Text("not the import's"));
            std::string text = c.journal;
            if (const size_t at = text.find("{outside}"); at != std::string::npos)
                text.replace(at, 9, nqx::text::WideToUtf8(outside.wstring()));
            test::WriteBytes(journal, std::vector<uint8_t>(text.begin(), text.end()));

            g_blockedData = fixture.data;
            g_flushed = false;
            g_renamesAfterFlush = 0;
            if (obstacle) nqx::files::SetDiskStepObserver(BlockNewFilesOnceMoving);
            ApplyReport report;
            const StagedImport result = ApplyStagedImport(data, &report);
            nqx::files::SetDiskStepObserver(nullptr);

            EXPECT_EQ(result, obstacle ? StagedImport::kRefused : StagedImport::kApplied)
                << nqx::text::WideToUtf8(report.stayed);
            EXPECT_EQ(Which(FilesOf(fixture.data)), obstacle ? "old" : "A");
            // The retried apply found the folder there, so only the cut one's rollback removes it.
            if (obstacle) {
                EXPECT_FALSE(std::filesystem::exists(fixture.data / u8"新目录"));
            }
            EXPECT_EQ(test::ReadBytes(outside), test::Text("not the import's"));
            EXPECT_FALSE(std::filesystem::exists(folder.path() / u8"Norqal.import" / u8"outside.txt"));
            EXPECT_TRUE(test::ImportLeftovers(folder.path()).empty());
        }
    }
}

// What keeps a journal in place, a staged import from being set aside and the mark that gives it up
// from being made, turned on by the disk steps of a start.
struct Blocks {
    bool journalStays = false;  // the apply's own journal turns into a folder before its removal
    bool fileStays = false;     // the apply meets a folder in its way midway
    bool asideRefused = false;  // a folder is in the way of the staged import's set-aside
    bool markRefused = false;   // and of the mark that gives it up
};
Blocks g_blocks;
std::filesystem::path g_folder;

void Block(const char* step) {
    namespace fs = std::filesystem;
    const std::string name = step;
    const fs::path journal = g_folder / u8"Norqal.import.journal", staged = g_folder / u8"Norqal.import";
    // The first removal once the journal is written: the mark of a file put back, or the journal's own.
    if (g_blocks.journalStays && name == "delete" && fs::is_regular_file(journal)) {
        fs::remove(journal);
        fs::create_directories(journal / u8"inside");
    }
    if (g_blocks.asideRefused && name == "rename" && fs::exists(staged))
        fs::create_directories(g_folder / u8"Norqal.import.aside" / u8"held");
    if (g_blocks.markRefused && name == "create" && fs::exists(staged))
        fs::create_directories(staged / u8"Norqal.given-up" / u8"held");
    if (g_blocks.fileStays) BlockNewFilesOnceMoving(step);
}

// A journal that cannot be removed: the start goes on with the data as it was and the import is
// given up for good, even when it can be neither removed nor set aside, so that no later start lays
// it over what was written since; the box names what stayed. When the import cannot even be marked
// given up, the start stops instead, before anything is written, and a later start applies it.
TEST(ImportCuts, AJournalThatStaysGivesTheImportUpForGood) {
    namespace fs = std::filesystem;
    const long applySteps = ApplySteps();
    ASSERT_GT(applySteps, 10);
    struct Case {
        const char* name;
        bool cutHalfway;  // the journal of an apply cut halfway, made a folder (unreadable too)
        Blocks blocks;
        StagedImport result;
        ImportObstacle obstacle;  // kNone: the file that stayed, whichever the apply met first
    };
    const Case cases[] = {
        {"unreadable journal of a cut apply",
         true,
         {},
         StagedImport::kRefused,
         ImportObstacle::kUnreadableJournal},
        {"unreadable journal, import not set aside",
         true,
         {.asideRefused = true},
         StagedImport::kRefused,
         ImportObstacle::kUnreadableJournal},
        {"journal stays once every file moved in, import not set aside",
         false,
         {.journalStays = true, .asideRefused = true},
         StagedImport::kRefused,
         ImportObstacle::kCannotMove},
        {"journal stays after a file stayed, import not set aside",
         false,
         {.journalStays = true, .fileStays = true, .asideRefused = true},
         StagedImport::kRefused,
         ImportObstacle::kNone},
        {"unreadable journal, import neither set aside nor marked given up",
         true,
         {.asideRefused = true, .markRefused = true},
         StagedImport::kStuck,
         ImportObstacle::kCannotGiveUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
        const std::wstring data = test::Wide(fixture.data);
        const fs::path journal = folder.path() / u8"Norqal.import.journal";
        if (c.cutHalfway) {
            ASSERT_NO_FATAL_FAILURE(CutHalfway(folder.path(), fixture, applySteps));
            fs::remove(journal);
            fs::create_directories(journal);
            test::WriteBytes(journal / u8"inside", test::Text("x"));
        } else {
            ASSERT_TRUE(StageDataImport(fixture.archiveA, data));
        }
        g_folder = folder.path();
        g_blockedData = fixture.data;
        g_flushed = false;
        g_renamesAfterFlush = 0;
        g_blocks = c.blocks;
        nqx::files::SetDiskStepObserver(Block);

        ApplyReport report;
        EXPECT_EQ(ApplyStagedImport(data, &report), c.result) << nqx::text::WideToUtf8(report.stayed);
        if (c.obstacle != ImportObstacle::kNone) {
            EXPECT_EQ(report.obstacle, c.obstacle);
        }
        EXPECT_EQ(Which(FilesOf(fixture.data)), "old");
        EXPECT_FALSE(fs::exists(fixture.data / u8"新目录")) << "a folder the apply made stays";
        const std::wstring text = ApplyOutcomeText(c.result, report);
        EXPECT_NE(text.find(report.stayed), std::wstring::npos);
        const bool unreadable = c.obstacle == ImportObstacle::kUnreadableJournal;
        EXPECT_EQ(text.find(L"无法读取") != std::wstring::npos, unreadable);
        if (unreadable) {
            EXPECT_EQ(text.find(L"占用"), std::wstring::npos);
        }
        FileTree expected = test::OldFiles();
        if (c.result == StagedImport::kRefused) {
            EXPECT_FALSE(report.stagedKept);
            EXPECT_FALSE(HasStagedImport(data));
            EXPECT_NE(text.find(L"这次导入已放弃"), std::wstring::npos);
            // The person's work in the run that went on, then a start with the journal still there.
            test::WriteBytes(fixture.data / u8"LoginInfo.ini", test::Text("written after the start"));
            expected = Overlay(expected, {{"LoginInfo.ini", test::Text("written after the start")}});
            EXPECT_EQ(ApplyStagedImport(data, &report), StagedImport::kRefused);
            EXPECT_EQ(report.obstacle, ImportObstacle::kUnreadableJournal);
            EXPECT_FALSE(HasStagedImport(data));
        } else {
            EXPECT_TRUE(report.stagedKept);
            EXPECT_TRUE(report.journalStays);
            EXPECT_EQ(text,
                      L"导入的数据未能恢复，上次导入留下的记录无法删除，导入的数据“" +
                          StagedImportFolder(data) +
                          L"”也无法放弃。\r\n您的数据保持原样，未作改动；为免导入的数据日后覆盖您之后的改动，"
                          L"Norqix这次不会启动。请关闭可能占用这些文件的程序后重新启动Norqix。");
            fs::remove_all(folder.path() / u8"Norqal.import" / u8"Norqal.given-up");
        }
        EXPECT_EQ(FilesOf(fixture.data), expected);
        nqx::files::SetDiskStepObserver(nullptr);

        // Once the journal can go: a given-up import never goes in; the stopped start's does.
        fs::remove_all(journal);
        const bool stopped = c.result == StagedImport::kStuck;
        EXPECT_EQ(ApplyStagedImport(data, &report), stopped ? StagedImport::kApplied : StagedImport::kNone)
            << nqx::text::WideToUtf8(report.stayed);
        EXPECT_EQ(FilesOf(fixture.data), stopped ? Overlay(expected, test::ArchiveFiles("A")) : expected);
        EXPECT_TRUE(test::ImportLeftovers(folder.path()).empty());
    }
}

}  // namespace
}  // namespace nqx::client::crash
