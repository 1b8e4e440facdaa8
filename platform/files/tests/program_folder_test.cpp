/*
 * Tests that ModuleFilePath and ModuleFolder name the running test program and its folder, and
 * that FolderOfPath cuts at the last backslash. A path without one gives an empty folder.
 * LogFilePath is checked to place a log file in the documents folder.
 */
#include "files/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/log_file.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
    const std::wstring program = ModuleFilePath();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(std::filesystem::exists(test::PathOf(program)));
    const std::wstring folder = ModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
    // The folder is a prefix of the program's path and the rest holds no backslash, so what was
    // cut is the bare file name.
    EXPECT_EQ(program.substr(0, folder.size()), folder);
    EXPECT_EQ(program.find(L'\\', folder.size()), std::wstring::npos);
    // The default nullptr and the program's own handle give the same folder.
    EXPECT_EQ(ModuleFolder(::GetModuleHandleW(nullptr)), folder);
}

TEST(ProgramFolder, FolderOfAPathIsCutAtItsLastBackslash) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\Norqal\\NQLClient.exe", L"C:\\Norqal\\"},
        // Another program name gives its own folder, never a path with the file name in it.
        {L"C:\\Tools\\Renamed.exe", L"C:\\Tools\\"},
        {L"C:\\Norqal\\fixbho.EXE", L"C:\\Norqal\\"},
        {L"C:\\NQLClient.exe\\bin\\NQLClient.exe", L"C:\\NQLClient.exe\\bin\\"},
        {L"\\\\server\\share\\NQLClient.exe", L"\\\\server\\share\\"},
        {L"NQLClient.exe", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

TEST(LogFolder, LogFilesLieInTheDocumentsFolder) {
    const std::wstring documents = DocumentsFolder();
    ASSERT_FALSE(documents.empty());
    EXPECT_TRUE(std::filesystem::is_directory(test::PathOf(documents)));
    // The documents folder and the file name are joined by exactly one backslash.
    EXPECT_EQ(LogFilePath(L"W7702ATL.LOG"), documents + L"\\W7702ATL.LOG");
}

}  // namespace
}  // namespace nqx::files
