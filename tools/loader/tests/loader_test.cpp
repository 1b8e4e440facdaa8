/*
 * Tests the loader's parts. It covers INI path derivation, reading CurrentVersion across missing,
 * valid and too-long contents, and the trace each failure of RunLoader leaves under a recording
 * environment. It also runs the real environment's folder change and exec against a folder without
 * the client.
 */
#include "loader.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "temp_folder.h"

namespace nqx::loader {
namespace {

namespace fs = std::filesystem;

void WriteIni(const fs::path& path, const std::string& content) {
    // Binary mode keeps the "\r\n" line ends exactly as written.
    std::ofstream(path, std::ios::binary) << content;
}

TEST(Loader, IniBesideTheProgram) {
    EXPECT_EQ(IniPathBesideProgram(L"C:\\Norqal\\NQLLoader.exe"), L"C:\\Norqal\\NQLLoader.ini");
    // A dot in a folder name has no effect; only the last backslash splits the path.
    EXPECT_EQ(IniPathBesideProgram(L"C:\\a\\b.c\\start.exe"), L"C:\\a\\b.c\\NQLLoader.ini");
    EXPECT_EQ(IniPathBesideProgram(L"NQLLoader.exe"), std::nullopt);
}

TEST(Loader, ReadsCurrentVersionFromItsSection) {
    nqx::test::TempFolder temp;
    // "C:\" plus 256 characters is 259, exactly kMaxFolderChars; one more character must be
    // refused.
    const std::string folder259 = "C:\\" + std::string(256, 'v');
    const struct {
        const char* what;
        std::optional<std::string> content;  // none: no file
        std::optional<std::wstring> value;
    } cases[] = {
        {"missing file", std::nullopt, L""},
        {"missing section", "[Other]\r\nCurrentVersion=C:\\v2\r\n", L""},
        {"missing key", "[NQLLoader]\r\nVersion=C:\\v2\r\n", L""},
        {"empty value", "[NQLLoader]\r\nCurrentVersion=\r\n", L""},
        {"absolute folder", "[NQLLoader]\r\nCurrentVersion=C:\\Program Files\\Norqal\\2.1.0\r\n",
         L"C:\\Program Files\\Norqal\\2.1.0"},
        {"relative folder", "[NQLLoader]\r\nCurrentVersion=2.1.0\r\n", L"2.1.0"},
        {"longest folder", "[NQLLoader]\r\nCurrentVersion=" + folder259 + "\r\n",
         std::wstring(folder259.begin(), folder259.end())},
        {"over-long value", "[NQLLoader]\r\nCurrentVersion=" + folder259 + "x\r\n", std::nullopt},
        {"far over-long value", "[NQLLoader]\r\nCurrentVersion=C:\\" + std::string(2000, 'v') + "\r\n",
         std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own numbered file; the missing-file case writes none, so its path
        // does not exist.
        const fs::path ini = temp / ("case" + std::to_string(++n) + ".ini");
        if (c.content) WriteIni(ini, *c.content);
        EXPECT_EQ(ReadCurrentVersion(ini.wstring()), c.value) << c.what;
    }
}

// Captures what the launcher would do to the process.
class FakeEnvironment final : public LoaderEnvironment {
public:
    std::wstring ProgramPath() override { return programPath; }
    // Always succeeds and records the folder, so the exec step is reached whenever RunLoader gets
    // that far.
    bool SetCurrentFolder(const std::wstring& folder) override {
        folders.push_back(folder);
        return true;
    }
    // Counts instead of replacing the process, so RunLoader goes on to its exec failure trace.
    void ExecClient() override { ++execs; }
    void Trace(const wchar_t* text) override { traces.push_back(text); }

    std::wstring programPath;
    std::vector<std::wstring> folders;
    int execs = 0;
    std::vector<std::wstring> traces;
};

TEST(Loader, EachFailureEndsWithItsText) {
    nqx::test::TempFolder temp;
    WriteIni(temp / "NQLLoader.ini", "[NQLLoader]\r\nCurrentVersion=D:\\Norqal\\2.1.0\r\n");
    fs::create_directories(temp / "empty");
    WriteIni(temp / "empty" / "NQLLoader.ini", "[NQLLoader]\r\n");

    FakeEnvironment noFolder;
    // No backslash in the program path, so no INI path can be derived.
    noFolder.programPath = L"NQLLoader.exe";
    EXPECT_EQ(RunLoader(noFolder), 0);
    EXPECT_EQ(noFolder.traces, std::vector<std::wstring>{L"GetModuleFileName return path don't have \\."});

    FakeEnvironment noValue;
    // The INI there has the section but no key, so the value is empty.
    noValue.programPath = (temp / "empty" / "NQLLoader.exe").wstring();
    EXPECT_EQ(RunLoader(noValue), 0);
    EXPECT_EQ(noValue.traces, std::vector<std::wstring>{L"SetCurrentDirectory FAIL."});
    EXPECT_TRUE(noValue.folders.empty());
    EXPECT_EQ(noValue.execs, 0);

    FakeEnvironment good;
    good.programPath = (temp / "NQLLoader.exe").wstring();
    EXPECT_EQ(RunLoader(good), 0);
    EXPECT_EQ(good.folders, std::vector<std::wstring>{L"D:\\Norqal\\2.1.0"});
    EXPECT_EQ(good.execs, 1);
    // The recording ExecClient returns, so even the successful path ends with the exec failure
    // text.
    EXPECT_EQ(good.traces, std::vector<std::wstring>{L"_texecl NQLClient.exe FAIL."});
}

TEST(Loader, AFolderWithoutTheClientEndsWithTheStartFailure) {
    nqx::test::TempFolder temp;
    // The current folder belongs to the whole test process, so it is saved here and restored after
    // the real SetCurrentFolder.
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    SystemLoaderEnvironment system;
    ASSERT_TRUE(system.SetCurrentFolder(temp.wide()));
    system.ExecClient();  // returns: there is no NQLClient.exe here
    // A failed exec leaves the process running in the folder that was set.
    EXPECT_EQ(fs::current_path(), temp.path());
    ::SetCurrentDirectoryW(previous);
    // A folder that does not exist makes SetCurrentFolder return false.
    EXPECT_FALSE(system.SetCurrentFolder((temp / "missing").wstring()));
}

}  // namespace
}  // namespace nqx::loader
