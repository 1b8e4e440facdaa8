// Cutting a file write at every disk step loses nothing. For each write the client makes, a clean
// run counts its disk steps (creates, writes, flushes, renames, deletes); then for each step k a
// fresh folder with the old contents runs the write again in a child process that ends exactly
// there, with no clean-up. Afterwards every file reads as its old or its new contents, and the
// next start of the client finds what it loads usable.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crash_child.h"
#include "crash_scenarios.h"
#include "files/file_io.h"
#include "temp_folder.h"
#include "text/utf8.h"
#include "win/handles.h"

namespace nqx::client::crash {
namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::wstring, std::vector<uint8_t>>;

// Every file below folder by its relative path. Temporary files of an interrupted write are
// listed apart: they may stay behind, but never in place of a file.
Snapshot Take(const fs::path& folder, std::vector<std::wstring>* leftovers = nullptr) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::wstring relative = entry.path().lexically_relative(folder).wstring();
        if (relative.ends_with(L".tmp") || relative.ends_with(L".nqxpart") || relative.ends_with(L".lock")) {
            if (leftovers && !relative.ends_with(L".lock")) leftovers->push_back(relative);
            continue;
        }
        files[relative] =
            nqx::files::ReadFileBounded(entry.path().wstring(), 1 << 20).value_or(std::vector<uint8_t>{});
    }
    return files;
}

TEST(CrashSweep, EveryCutLeavesEachFileOldOrNewAndTheNextStartClean) {
    int cuts = 0;
    std::vector<std::string> faults;
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        nqx::test::TempFolder clean;
        ASSERT_TRUE(scenario.prepare(clean.wide()));
        const Snapshot before = Take(clean.path() / scenario.watched);
        const ChildResult full = RunWriter(scenario.name, clean.path(), 0);
        ASSERT_EQ(full.exitCode, 0u) << full.output;
        long steps = 0;
        ASSERT_EQ(std::sscanf(full.output.c_str(), "steps %ld", &steps), 1) << full.output;
        ASSERT_GT(steps, 0);
        std::vector<std::wstring> leftovers;
        const Snapshot after = Take(clean.path() / scenario.watched, &leftovers);
        ASSERT_NE(before, after) << "the write changed nothing";
        EXPECT_TRUE(leftovers.empty()) << "a clean write left a temporary file behind";
        std::printf("[ sweep    ] %s: %ld disk steps\n", scenario.name, steps);

        for (long k = 1; k <= steps; ++k) {
            nqx::test::TempFolder folder;
            ASSERT_TRUE(scenario.prepare(folder.wide()));
            const ChildResult cut = RunWriter(scenario.name, folder.path(), k);
            ++cuts;
            const std::string where =
                std::string(scenario.name) + ", step " + std::to_string(k) + " of " + std::to_string(steps);
            if (cut.exitCode != kEndedAtStep) {
                faults.push_back(where + ": the write did not reach the step (exit " +
                                 std::to_string(cut.exitCode) + ")");
                continue;
            }
            const Snapshot now = Take(folder.path() / scenario.watched);
            for (const auto& [name, bytes] : now) {
                const auto old = before.find(name), fresh = after.find(name);
                const bool isOld = old != before.end() && old->second == bytes;
                const bool isNew = fresh != after.end() && fresh->second == bytes;
                if (!isOld && !isNew)
                    faults.push_back(where + ": " + nqx::text::WideToUtf8(name) + " is neither old nor new");
            }
            for (const auto& [name, bytes] : before)
                if (!now.count(name) && after.count(name))
                    faults.push_back(where + ": " + nqx::text::WideToUtf8(name) + " is gone");
            if (const std::string problem = scenario.nextStart(folder.wide()); !problem.empty())
                faults.push_back(where + ": next start: " + problem);
        }
    }
    std::printf("[ sweep    ] %d cuts, %zu faults\n", cuts, faults.size());
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace nqx::client::crash
