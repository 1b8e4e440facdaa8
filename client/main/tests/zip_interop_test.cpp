// Archives cross Debian's Info-ZIP tools both ways: what the export writes, unzip reads; what zip
// writes, the import reads. Host only: the tools run here, not under Wine.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "zip/zip_utilities.h"

namespace nqx::client {
namespace {

namespace fs = std::filesystem;
using test::Snapshot;
using test::Text;
using test::Wide;
using test::WriteBytes;

bool HaveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class ZipInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = folder_ / "Norqal";
        fs::create_directories(data_ / "子目录" / "空文件夹");
        WriteBytes(data_ / "_backup.auv", Text(std::string("KTRS\0\0\x02\x01", 8)));
        WriteBytes(data_ / "子目录" / "备份说明.txt", Text(std::string(10000, 'z') + "说明"));
        WriteBytes(data_ / "empty.txt", {});
    }

    test::TempFolder folder_;
    fs::path data_;
};

TEST_F(ZipInteropTest, DebianUnzipReadsAnArchiveMadeHere) {
    if (!HaveTool("unzip")) GTEST_SKIP() << "Debian's unzip is not installed (apt-get install unzip)";
    // Every entry's structure and CRC, Chinese names included.
    const fs::path zip = folder_ / "export.zip";
    ASSERT_TRUE(ZipFolder(Wide(data_), Wide(zip)));
    ASSERT_EQ(std::system(("unzip -tq " + Quoted(zip) + " >/dev/null").c_str()), 0);

    // Info-ZIP reads the names of archives made on DOS and Windows in the OEM code page whatever
    // their UTF-8 flag says, so the byte-for-byte comparison uses an ASCII-named tree.
    const fs::path ascii = folder_ / "ascii" / "Norqal";
    fs::create_directories(ascii / "sub" / "empty");
    WriteBytes(ascii / "_backup.auv", Text(std::string("KTRS\0\0\x02\x01", 8)));
    WriteBytes(ascii / "sub" / "notes.txt", Text(std::string(10000, 'z')));
    const fs::path asciiZip = folder_ / "ascii.zip";
    ASSERT_TRUE(ZipFolder(Wide(ascii), Wide(asciiZip)));
    const fs::path out = folder_ / "unzipped";
    ASSERT_EQ(std::system(("unzip -q " + Quoted(asciiZip) + " -d " + Quoted(out)).c_str()), 0);
    EXPECT_EQ(Snapshot(out / "Norqal"), Snapshot(ascii));
}

TEST_F(ZipInteropTest, AnArchiveMadeByDebianZipOpensHere) {
    if (!HaveTool("zip")) GTEST_SKIP() << "Debian's zip is not installed (apt-get install zip)";
    const fs::path zip = folder_ / "made-by-zip.zip";
    ASSERT_EQ(
        std::system(("cd " + Quoted(folder_.path()) + " && zip -qr " + Quoted(zip) + " Norqal").c_str()), 0);
    const fs::path out = folder_ / "imported";
    ZipReport report;
    ASSERT_TRUE(UnzipToFolder(Wide(zip), Wide(out), &report)) << int(report.error);
    EXPECT_EQ(Snapshot(out / "Norqal"), Snapshot(data_));
}

}  // namespace
}  // namespace nqx::client
