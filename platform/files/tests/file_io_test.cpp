#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/file_io.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// The host's mode changes, refused on demand as a file system without modes refuses them, or as
// they are for a file of another user that this one may write.
namespace {
std::atomic<bool> refuseModeChanges{false};
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    if (refuseModeChanges) return errno = EPERM, -1;
    return int(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int chmod(const char* path, mode_t mode) noexcept {
    if (refuseModeChanges) return errno = EPERM, -1;
    return int(::syscall(SYS_chmod, path, mode));
}
#endif

namespace nqx::files {
namespace {

using test::TempFolder;

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReadFileBounded, RefusesFilesAboveTheLimitAndMissingOnes) {
    TempFolder folder;
    const std::wstring path = test::Wide(folder / "data.bin");
    ASSERT_EQ(CreateNewFile(path, Bytes("12345")), WriteStatus::kOk);
    EXPECT_EQ(ReadFileBounded(path, 5), Bytes("12345"));
    EXPECT_EQ(ReadFileBounded(path, SIZE_MAX), Bytes("12345"));
    EXPECT_FALSE(ReadFileBounded(path, 4));
    EXPECT_FALSE(ReadFileBounded(test::Wide(folder / "missing.bin"), 100));
    std::vector<uint8_t> prefix;
    EXPECT_EQ(ReadWholeFile(path, &prefix, 3), ReadStatus::kOk);
    EXPECT_EQ(prefix, Bytes("123"));
}

TEST(CreateNewFile, NeverOverwrites) {
    TempFolder folder;
    const std::wstring path = test::Wide(folder / "once.txt");
    EXPECT_EQ(CreateNewFile(path, Bytes("first")), WriteStatus::kOk);
    EXPECT_EQ(CreateNewFile(path, Bytes("second")), WriteStatus::kExists);
    EXPECT_EQ(Read(folder / "once.txt"), "first");
}

TEST(ReplaceFileAtomically, ReplacesAndLeavesNoTemporaryBehind) {
    TempFolder folder;
    const std::wstring path = test::Wide(folder / "index.bin");
    EXPECT_EQ(ReplaceFileAtomically(path, Bytes("old")), WriteStatus::kOk);
    EXPECT_EQ(ReplaceFileAtomically(path, Bytes("new content")), WriteStatus::kOk);
    EXPECT_EQ(Read(folder / "index.bin"), "new content");
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
}

TEST(ReplaceFileAtomically, ALeftoverTemporaryOfAnotherWriterIsNotTouched) {
    TempFolder folder;
    const std::wstring path = test::Wide(folder / "index.bin");
    // The names a writer of this process would try first, held by "someone else".
    for (int i = 0; i < 3; ++i) {
        const std::wstring stale =
            path + L"." + std::to_wstring(CurrentProcessId()) + L"-" + std::to_wstring(i) + L".tmp";
        ASSERT_EQ(CreateNewFile(stale, Bytes("theirs")), WriteStatus::kOk);
    }
    EXPECT_EQ(ReplaceFileAtomically(path, Bytes("mine")), WriteStatus::kOk);
    EXPECT_EQ(Read(folder / "index.bin"), "mine");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename() == "index.bin") continue;
        EXPECT_EQ(Read(entry.path()), "theirs") << entry.path();
    }
}

TEST(ReplaceFileAtomically, TwoWritersAtOnceNeverMixTheirContents) {
    TempFolder folder;
    const std::wstring path = test::Wide(folder / "shared.bin");
    const std::string a(4096, 'a'), b(8192, 'b');
    auto writer = [&](const std::string& content, int* failures) {
        for (int i = 0; i < 50; ++i)
            if (ReplaceFileAtomically(path, Bytes(content)) != WriteStatus::kOk) ++*failures;
    };
    int failuresA = 0, failuresB = 0;
    std::thread first(writer, std::cref(a), &failuresA);
    std::thread second(writer, std::cref(b), &failuresB);
    first.join();
    second.join();
    // On Windows a rename can lose to the other writer's rename holding the target; it then
    // fails cleanly. Either way the file is one writer's whole content and no temporary is left.
    EXPECT_LT(failuresA + failuresB, 100);
    const std::string final = Read(folder / "shared.bin");
    EXPECT_TRUE(final == a || final == b) << final.size();
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
}

#ifndef _WIN32
// A file written over has its mode set before it is cut: when the mode cannot be set, the file is
// left whole; else it holds the new content alone, for its owner only. A folder whose mode cannot be
// set again is still made, and said so.
TEST(OwnerOnlyModes, AModeThatCannotBeSetCutsNoFileAndLosesNoFolder) {
    TempFolder folder;
    const auto kept = folder / "kept.txt";
    { std::ofstream(kept) << "what was there before"; }
    ::chmod(kept.c_str(), 0644);

    refuseModeChanges = true;
    OutputFile refused;
    const bool created = refused.Create(test::Wide(kept), OutputFile::Mode::kAlways);
    const bool made = CreateFolder(test::Wide(folder / "made"));
    refuseModeChanges = false;
    EXPECT_FALSE(created) << "written over while it stays readable by others";
    EXPECT_EQ(Read(kept), "what was there before");
    EXPECT_TRUE(made) << "a folder made was reported as not made";
    EXPECT_TRUE(std::filesystem::is_directory(folder / "made"));

    OutputFile out;
    ASSERT_TRUE(out.Create(test::Wide(kept), OutputFile::Mode::kAlways));
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(Read(kept), "new");
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

}  // namespace
}  // namespace nqx::files
