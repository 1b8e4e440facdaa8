#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "files/data_folder.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

TEST(DataFolder, IsTheShellsApplicationDataFolderPlusNorqal) {
    const std::wstring appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(DataFolder(), appData + L"\\Norqal");
    EXPECT_TRUE(std::filesystem::is_directory(appData + L"\\Norqal"));
}

TEST(DataFolder, IgnoresTheAppDataVariable) {
    const std::wstring expected = DataFolder();
    test::TempFolder elsewhere;
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", elsewhere.wide().c_str()));
    EXPECT_EQ(AppDataFolder() + L"\\Norqal", expected);
    EXPECT_EQ(DataFolder(), expected);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "Norqal"));
}

TEST(EnsureDataFolder, CreatesOneLevelAndNeverARootFolder) {
    test::TempFolder appData;
    EXPECT_EQ(EnsureDataFolder(appData.wide()), appData.wide() + L"\\Norqal");
    EXPECT_TRUE(std::filesystem::is_directory(appData / "Norqal"));
    EXPECT_EQ(EnsureDataFolder(L""), L"");
}

}  // namespace
}  // namespace nqx::files
