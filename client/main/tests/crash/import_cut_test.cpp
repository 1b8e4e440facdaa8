// Ending the process at every disk step of an import never leaves the data folder a mix: after the
// next start it holds wholly the old files or wholly one archive's. The cut runs in crash_writer.exe;
// the next start is this process's own apply.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../import_fixture.h"
#include "crash_child.h"
#include "zip/data_import.h"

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
    long applySteps = 0, recoverySteps = 0;
    {
        test::TempFolder folder;
        const test::ImportFixture fixture = test::MakeImportFixture(folder.path());
        ASSERT_TRUE(StageDataImport(fixture.archiveA, test::Wide(fixture.data)));
        applySteps = StepsOf(RunWriter("import-apply", folder.path(), 0));
        ASSERT_GT(applySteps, 10);
    }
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

}  // namespace
}  // namespace nqx::client::crash
