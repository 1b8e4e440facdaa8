/*
 * Tests the lookup and start of system programs while the current folder holds planted files that
 * share system program names. Each fixture test makes a fresh temporary folder current and may
 * write App Paths entries under HKEY_LOCAL_MACHINE. TearDown restores the previous folder and
 * deletes those entries. The tests check four things: names resolve to files outside the planted
 * folder; StartSystemProgram hands the found path, parameters and show state to the start function
 * it is given; App Paths values count only as full paths to existing files; and names with any
 * path part, or unknown names, find and start nothing.
 */
#include "program_start.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using nqx::shell::FindSystemProgram;
using nqx::shell::ShellStart;
using nqx::shell::StartSystemProgram;

// Key prefix that a program name is appended to, so the trailing backslash is needed to form that
// program's subkey.
constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Folds each wide character with towlower on a copy, so the path comparisons below ignore case.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The buffer starts zero-filled, so the returned string ends at the first null that
// GetSystemDirectoryW writes.
std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// Creates or overwrites the file with a few bytes that are not a runnable program; it only has to
// exist under the program's name.
void Plant(const std::filesystem::path& file) {
    std::ofstream(file, std::ios::binary) << "MZ planted";
}

// A folder holding programs of the system's names, made the current folder for the test: what a
// download folder looks like after a file dialog made it current.
class PlantedFolder : public ::testing::Test {
protected:
    // The old current folder is saved before anything changes, so TearDown can restore it. A
    // failed ASSERT here skips the test body.
    void SetUp() override {
        wchar_t previous[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        for (const wchar_t* name : {L"iexplore.exe", L"control.exe", L"nqx-relative.exe"})
            Plant(folder_ / name);
        ASSERT_TRUE(::SetCurrentDirectoryW(folder_.wide().c_str()));
    }
    void TearDown() override {
        ::SetCurrentDirectoryW(previous_.c_str());
        // Deletes only the names recorded by Register, so keys that existed before the test are
        // never removed.
        for (const std::wstring& name : keys_)
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kAppPaths + name).c_str());
    }
    // An App Paths entry for name with that default value.
    void Register(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kAppPaths + name).c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The name is recorded only after the key was created, and each recorded name is deleted
        // once. The size counts the terminating null: a 3-character value gives (3 + 1) * 2 = 8
        // bytes.
        keys_.push_back(name);
        ::RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    bool InPlantedFolder(const std::wstring& path) const {
        // rfind with start position 0 can only match at the beginning, so this is a
        // case-insensitive "starts with the planted folder" test.
        return Lower(path).rfind(Lower(folder_.wide()), 0) == 0;
    }

    // As a fixture member it is made anew for every test, before SetUp plants into it.
    nqx::test::TempFolder folder_;
    std::wstring previous_;
    std::vector<std::wstring> keys_;
};

TEST_F(PlantedFolder, SystemProgramsComeFromWhereWindowsKeepsThemNotTheCurrentFolder) {
    const std::wstring control = FindSystemProgram(L"control.exe");
    EXPECT_EQ(Lower(control), Lower(SystemFolder() + L"\\control.exe"));
    const std::wstring browser = FindSystemProgram(L"IEXPLORE.EXE");
    ASSERT_FALSE(browser.empty());
    EXPECT_FALSE(InPlantedFolder(browser)) << browser;
    // "iexplore.exe" has 12 characters, so a match at size - 12 means the found path ends with
    // that name.
    EXPECT_EQ(Lower(browser).find(L"iexplore.exe"), browser.size() - 12) << browser;
    EXPECT_NE(::GetFileAttributesW(browser.c_str()), INVALID_FILE_ATTRIBUTES);

    // What the start hands the shell: the found program, the arguments and the show state as asked.
    std::vector<ShellStart> started;
    // Records each ShellStart and reports success, so these calls launch nothing and the exact
    // arguments can be compared.
    auto record = [&](HWND, const ShellStart& start) {
        started.push_back(start);
        return true;
    };
    EXPECT_TRUE(StartSystemProgram(nullptr, {L"control.exe", L"inetcpl.cpl", SW_SHOWNORMAL}, record));
    // The quoted parameter must reach the start unchanged, quotes included.
    EXPECT_TRUE(StartSystemProgram(nullptr, {L"iexplore.exe", L"\"https://a.example/\"", SW_SHOW}, record));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].file, control);
    EXPECT_EQ(started[0].parameters, L"inetcpl.cpl");
    EXPECT_EQ(started[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(started[1].file, browser);
    EXPECT_EQ(started[1].parameters, L"\"https://a.example/\"");
    EXPECT_EQ(started[1].show, SW_SHOW);
}

// The shell really starts the program found, with its arguments, while the current folder holds a
// file of its name that could not run.
TEST_F(PlantedFolder, TheShellStartsTheProgramFoundWithItsArguments) {
    // A non-runnable cmd.exe in the current folder: if the lookup picked it, no marker would ever
    // be written.
    Plant(folder_ / L"cmd.exe");
    const std::wstring marker = nqx::test::Wide(folder_ / L"started.txt");
    // No start function is passed here, so the real start runs.
    ASSERT_TRUE(StartSystemProgram(nullptr, {L"cmd.exe", L"/c echo started>\"" + marker + L"\"", SW_HIDE}));
    std::string text;
    // Polls for up to 200 × 50 ms = 10 s, reopening the file each round, because the start returns
    // before cmd has written the marker.
    for (int i = 0; i < 200 && text.find("started") == std::string::npos; ++i) {
        ::Sleep(50);
        std::ifstream in(folder_ / L"started.txt");
        std::getline(in, text);
    }
    EXPECT_NE(text.find("started"), std::string::npos) << "the program did not run";
}

TEST_F(PlantedFolder, AppPathsEntryIsTakenOnlyWhenItNamesAnExistingFileByAFullPath) {
    const std::filesystem::path elsewhere = folder_ / L"installed";
    std::filesystem::create_directory(elsewhere);
    Plant(elsewhere / L"nqx-app.exe");
    const std::wstring installed = nqx::test::Wide(elsewhere / L"nqx-app.exe");
    // The quotes around a full path are stripped before the path is checked.
    Register(L"nqx-quoted.exe", L"\"" + installed + L"\"");
    // Refused: a bare name would resolve to the file planted in the current folder.
    Register(L"nqx-relative.exe", L"nqx-relative.exe");
    Register(L"nqx-missing.exe", nqx::test::Wide(elsewhere / L"gone.exe"));
    // Names an existing folder, not a file, so it is refused.
    Register(L"nqx-folder.exe", nqx::test::Wide(elsewhere));
    ::SetEnvironmentVariableW(L"NQX_APP_FOLDER", nqx::test::Wide(elsewhere).c_str());
    // A REG_EXPAND_SZ value is expanded with the process environment before it is checked, which
    // is why the variable is set just above.
    Register(L"nqx-expanded.exe", L"%NQX_APP_FOLDER%\\nqx-app.exe", REG_EXPAND_SZ);

    EXPECT_EQ(FindSystemProgram(L"nqx-quoted.exe"), installed);
    EXPECT_EQ(FindSystemProgram(L"nqx-expanded.exe"), installed);
    // A relative entry would be found in the current folder, where a file of its name was planted.
    for (const wchar_t* refused : {L"nqx-relative.exe", L"nqx-missing.exe", L"nqx-folder.exe"})
        EXPECT_EQ(FindSystemProgram(refused), L"") << refused;
    ::SetEnvironmentVariableW(L"NQX_APP_FOLDER", nullptr);
}

TEST_F(PlantedFolder, NamesWithAPathOrUnknownProgramsStartNothing) {
    int starts = 0;
    // The comma expression increments and then yields true; starts must stay 0, which proves the
    // start function was never reached.
    auto count = [&](HWND, const ShellStart&) { return ++starts, true; };
    for (const wchar_t* name :
         {L"", L".", L"..", L".\\control.exe", L"..\\control.exe", L"sub/control.exe", L"C:control.exe",
          L"control.exe:alt", L"\"control.exe\"", L"nqx-no-such-program.exe"}) {
        EXPECT_EQ(FindSystemProgram(name), L"") << name;
        EXPECT_FALSE(StartSystemProgram(nullptr, {name, L"", SW_SHOW}, count)) << name;
    }
    const std::wstring planted = folder_.wide() + L"\\control.exe";
    // Even a full path to an existing file is refused, because only bare names are looked up.
    EXPECT_EQ(FindSystemProgram(planted), L"") << "a full path is no system program's name";
    EXPECT_EQ(starts, 0);
}

}  // namespace
