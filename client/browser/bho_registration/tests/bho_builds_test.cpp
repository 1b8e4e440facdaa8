#include "bho_builds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace nqx::bho {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BhoBuilds, PresentOnlyWithBothBuilds) {
    nqx::test::TempFolder temp;
    const std::wstring folder = temp.wide() + L"\\";
    EXPECT_FALSE(AreBhoBuildsPresent(folder));
    WriteFile(temp / "x86" / "NQX_BHO.dll", "x86");
    EXPECT_FALSE(AreBhoBuildsPresent(folder));
    WriteFile(temp / "x64" / "NQX_BHO.dll", "x64");
    EXPECT_TRUE(AreBhoBuildsPresent(folder));
    EXPECT_FALSE(AreBhoBuildsPresent(L""));
}

TEST(BhoBuilds, CopiesOnlyMissingBuildsAndNeverReplacesOne) {
    nqx::test::TempFolder temp;
    const std::wstring folder = temp.wide() + L"\\";
    WriteFile(temp / "AccessoryFile" / "x86" / "NQX_BHO.dll", "new x86");
    WriteFile(temp / "AccessoryFile" / "x64" / "NQX_BHO.dll", "new x64");
    WriteFile(temp / "x64" / "NQX_BHO.dll", "installed x64");
    fs::create_directories(temp / "x86");
    CopyMissingBhoBuilds(folder);
    EXPECT_EQ(ReadFile(temp / "x86" / "NQX_BHO.dll"), "new x86");
    EXPECT_EQ(ReadFile(temp / "x64" / "NQX_BHO.dll"), "installed x64");
    EXPECT_TRUE(AreBhoBuildsPresent(folder));
}

TEST(BhoBuilds, NothingIsCopiedIntoAMissingFolder) {
    nqx::test::TempFolder temp;
    WriteFile(temp / "AccessoryFile" / "x86" / "NQX_BHO.dll", "new x86");
    CopyMissingBhoBuilds(temp.wide() + L"\\");
    EXPECT_FALSE(fs::exists(temp / "x86" / "NQX_BHO.dll"));
}

}  // namespace
}  // namespace nqx::bho
