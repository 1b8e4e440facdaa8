/*
 * Tests that DataFolder is the shell's application data folder with "\Norqal" added, that it
 * creates that folder, and that it does not follow the APPDATA variable. In builds with
 * NQX_VIRTUAL_TOKEN, the NQX_TEST_APPDATA variable moves it into a test's own folder. An unusable
 * seam value resolves to nothing.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files/data_folder.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

TEST(DataFolder, IsTheShellsApplicationDataFolderPlusNorqal) {
    const std::wstring appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    EXPECT_EQ(DataFolder(), appData + L"\\Norqal");
    // The check shows that DataFolder creates the folder as well as naming it.
    EXPECT_TRUE(std::filesystem::is_directory(appData + L"\\Norqal"));
}

TEST(DataFolder, IgnoresTheAppDataVariable) {
    const std::wstring expected = DataFolder();
    test::TempFolder elsewhere;
    // Only the environment changes here, so the shell must still answer with the real folder and
    // nothing must be made under the other one.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", elsewhere.wide().c_str()));
    EXPECT_EQ(AppDataFolder() + L"\\Norqal", expected);
    EXPECT_EQ(DataFolder(), expected);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "Norqal"));
}

#if defined(NQX_VIRTUAL_TOKEN)
// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // The old value is kept only when it fits the buffer. A result of 0 means the variable is
    // unset or empty, and 4096 or more means it did not fit; in either case old_ stays empty and
    // the destructor deletes the variable.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[4096] = {};
        const DWORD n = ::GetEnvironmentVariableW(name, old, 4096);
        if (n > 0 && n < 4096) old_ = std::wstring(old, n);
        ::SetEnvironmentVariableW(name, value);
    }
    // A null value deletes the variable.
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(DataFolder, TestSeamGivesTheTestsOwnFolderAndNothingElse) {
    test::TempFolder own;
    {
        ScopedVariable seam(L"NQX_TEST_APPDATA", own.wide().c_str());
        EXPECT_EQ(AppDataFolder(), own.wide());
        EXPECT_EQ(DataFolder(), own.wide() + L"\\Norqal");
        EXPECT_TRUE(std::filesystem::is_directory(own / "Norqal"));
    }
    {
        // A name too long for a path resolves nothing rather than the user's real folder.
        const std::wstring tooLong = own.wide() + L"\\" + std::wstring(MAX_PATH, L'x');
        ScopedVariable seam(L"NQX_TEST_APPDATA", tooLong.c_str());
        // The result is empty rather than the shell's folder, so a test can never reach the user's
        // real data.
        EXPECT_EQ(AppDataFolder(), L"");
        EXPECT_EQ(DataFolder(), L"");
    }
    {
        // Without it (or empty) the shell's folder is the answer.
        ScopedVariable seam(L"NQX_TEST_APPDATA", nullptr);
        // The expected value is read straight from the shell to compare with AppDataFolder.
        wchar_t shell[MAX_PATH] = {};
        ASSERT_TRUE(
            SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell)));
        EXPECT_EQ(AppDataFolder(), shell);
        // An empty value counts the same as no variable.
        ScopedVariable empty(L"NQX_TEST_APPDATA", L"");
        EXPECT_EQ(AppDataFolder(), shell);
    }
}
#endif

// EnsureDataFolder takes the parent folder and creates only "Norqal" inside it. An empty parent
// gives an empty result, so "\Norqal" is never made at a drive root.
TEST(EnsureDataFolder, CreatesOneLevelAndNeverARootFolder) {
    test::TempFolder appData;
    EXPECT_EQ(EnsureDataFolder(appData.wide()), appData.wide() + L"\\Norqal");
    EXPECT_TRUE(std::filesystem::is_directory(appData / "Norqal"));
    EXPECT_EQ(EnsureDataFolder(L""), L"");
}

}  // namespace
}  // namespace nqx::files
