// Application folder from the program's path, and the data folder under application data.
#include <gtest/gtest.h>

#include <filesystem>

#include "prefstore.h"
#include "files/program_folder.h"
#include "temp_folder.h"
#include "text/code_page.h"
#include "files/data_folder.h"

namespace fs = std::filesystem;

TEST(ApplicationFolder, ResPathAppendsTheRelativePathToTheRunningProgramsFolder) {
    std::wstring program = nqx::files::ModuleFilePath();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(fs::exists(program));
    std::wstring folder = nqx::files::FolderOfPath(program);
    // FolderOfPath keeps the trailing backslash, so joining the strings directly gives the full
    // resource path.
    EXPECT_EQ(Prefstore::ResPath(L"res\\setting.json"), folder + L"res\\setting.json");
    Prefstore store;
    // GetAppPath gives the same folder, converted to the ANSI code page.
    EXPECT_EQ(store.GetAppPath(), nqx::text::WideToAnsi(folder));
}

TEST(DataFolder, IsCreatedUnderApplicationDataWhenMissing) {
    nqx::test::TempFolder appData;
    std::wstring folder = nqx::files::EnsureDataFolder(appData.path().wstring());
    // The data folder is the application data folder plus the Norqal subfolder.
    EXPECT_EQ(folder, appData / L"Norqal");
    EXPECT_TRUE(fs::is_directory(folder));
    // A second call finds it and gives the same path.
    EXPECT_EQ(nqx::files::EnsureDataFolder(appData.path().wstring()), folder);
}

TEST(DataFolder, MissingParentGivesThePathButCreatesNothing) {
    nqx::test::TempFolder temp;
    std::wstring appData = temp / L"missing";
    // Only the last folder is created, so a missing parent gives the expected path but creates
    // nothing.
    EXPECT_EQ(nqx::files::EnsureDataFolder(appData), appData + L"\\Norqal");
    EXPECT_FALSE(fs::exists(appData));
}

TEST(DataFolder, UnresolvedApplicationDataGivesNoPathAndNothingAtTheDriveRoot) {
    bool existedBefore = fs::exists(L"\\Norqal");
    // An empty application data folder gives an empty result, rather than a relative "\Norqal"
    // that would land at the drive root.
    EXPECT_EQ(nqx::files::EnsureDataFolder(L""), L"");
    EXPECT_EQ(fs::exists(L"\\Norqal"), existedBefore);
}

TEST(DataFolder, UserPathIsTheSystemsApplicationDataFolderPlusNorqal) {
    std::wstring appData = nqx::files::AppDataFolder();
    ASSERT_FALSE(appData.empty());
    // GetUserPath also creates the folder, so it must exist afterwards.
    EXPECT_EQ(Prefstore::GetUserPath(), nqx::text::WideToAnsi(appData + L"\\Norqal"));
    EXPECT_TRUE(fs::is_directory(appData + L"\\Norqal"));
}
