// Profile values written through an atomic replace read back through the system's profile
// functions, and everything else in the file stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_io.h"
#include "files/profile_file.h"
#include "temp_folder.h"

namespace nqx::files {
namespace {

// Reads back through the system's own profile function, not the writer's parser, so a pass means
// Windows reads what was written. "<missing>" comes back when the section or key is absent, and
// the 256-character buffer cuts longer values.
std::wstring Read(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[256] = {};
    ::GetPrivateProfileStringW(section, key, L"<missing>", buffer, 256, path.c_str());
    return buffer;
}

// Raw bytes show the layout and encoding that the profile functions hide. The read status is
// ignored.
std::vector<uint8_t> Bytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    return bytes;
}

// Sets the exact starting content. In a void helper a failed ASSERT returns only from the helper,
// not from the test.
void Put(const std::wstring& path, const std::string& text) {
    ASSERT_EQ(ReplaceFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}),
              WriteStatus::kOk);
}

class ProfileFile : public ::testing::Test {
protected:
    nqx::test::TempFolder folder_;
    // Declared after folder_, so folder_ is built first and its path can be used here.
    std::wstring path_ = JoinPath(folder_.wide(), L"settings.ini");
};

TEST_F(ProfileFile, ANewFileIsWrittenInTheCodePageAndReadsBack) {
    ASSERT_TRUE(WriteProfileValue(path_, L"NQ0001", L"IsAutoBackup", L"1"));
    ASSERT_TRUE(WriteProfileValue(path_, L"NQ0001", L"BackupInterval", L"7"));
    ASSERT_TRUE(WriteProfileValue(path_, L"NQ0002", L"IsAutoBackup", L"0"));
    EXPECT_EQ(Read(path_, L"NQ0001", L"IsAutoBackup"), L"1");
    EXPECT_EQ(Read(path_, L"NQ0001", L"BackupInterval"), L"7");
    EXPECT_EQ(Read(path_, L"NQ0002", L"IsAutoBackup"), L"0");
    const std::vector<uint8_t> bytes = Bytes(path_);
    const std::string text(bytes.begin(), bytes.end());
    // Sections come in the order they were first written and keys in order within them, with CRLF
    // line ends and no byte order mark.
    EXPECT_EQ(text, "[NQ0001]\r\nIsAutoBackup=1\r\nBackupInterval=7\r\n[NQ0002]\r\nIsAutoBackup=0\r\n");
}

TEST_F(ProfileFile, ReplacesTheKeyOfItsSectionOnlyAndKeepsTheRest) {
    Put(path_,
        "; kept comment\r\n[Other]\r\nkey=other\r\n\r\n[Main]\r\nKEY = "
        "old\r\nsecond=2\r\n\r\n[Last]\r\nx=1\r\n");
    // Section and key match regardless of case, so "KEY = old" under [Main] is rewritten as
    // "key=new", with the name as given and no spaces.
    ASSERT_TRUE(WriteProfileValue(path_, L"main", L"key", L"new"));
    // A new key goes after the section's last key, before the blank line that ends it. The comment
    // and the other sections stay byte for byte.
    ASSERT_TRUE(WriteProfileValue(path_, L"Main", L"third", L"3"));
    EXPECT_EQ(Read(path_, L"Main", L"key"), L"new");
    EXPECT_EQ(Read(path_, L"Main", L"third"), L"3");
    EXPECT_EQ(Read(path_, L"Other", L"key"), L"other");
    EXPECT_EQ(Read(path_, L"Last", L"x"), L"1");
    const std::vector<uint8_t> bytes = Bytes(path_);
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.end()),
        "; kept comment\r\n[Other]\r\nkey=other\r\n\r\n[Main]\r\nkey=new\r\nsecond=2\r\nthird=3\r\n\r\n[Last]"
        "\r\nx=1\r\n");
}

TEST_F(ProfileFile, AUtf16FileStaysUtf16WithTextBeyondTheCodePage) {
    const uint8_t bom[] = {0xFF, 0xFE};
    // FF FE marks the file as UTF-16 little-endian, so text outside the code page must survive and
    // the mark must stay first.
    ASSERT_EQ(ReplaceFileAtomically(path_, bom), WriteStatus::kOk);
    ASSERT_TRUE(WriteProfileValue(path_, L"9672352759790992", L"Name", L"我的钥匙 \u00e9\u20ac"));
    EXPECT_EQ(Read(path_, L"9672352759790992", L"Name"), L"我的钥匙 \u00e9\u20ac");
    const std::vector<uint8_t> bytes = Bytes(path_);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
}

TEST_F(ProfileFile, RefusesLineBreaksAndOversizedFilesWithoutTouchingTheFile) {
    Put(path_, "[a]\r\nk=v\r\n");
    const std::vector<uint8_t> before = Bytes(path_);
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } refused[] = {{L"a", L"k", L"v\r\n[b]"},
                   {L"a", L"k\n", L"v"},
                   {L"a]\r\n", L"k", L"v"},
                   {L"", L"k", L"v"},
                   {L"a", L"", L"v"}};
    // Each entry has a line break in one of its parts, or an empty section or key; a line break
    // could add lines, such as a new section, to the file.
    for (const auto& c : refused)
        EXPECT_FALSE(WriteProfileValue(path_, c.section, c.key, c.value)) << c.value;
    EXPECT_EQ(Bytes(path_), before);

    // The content is 1 MiB (1048576) plus one semicolon after the header, just past the size the
    // writer accepts.
    Put(path_, "[a]\r\n" + std::string((1 << 20) + 1, ';'));
    EXPECT_FALSE(WriteProfileValue(path_, L"a", L"k", L"v"));
}

TEST_F(ProfileFile, SeveralValuesGoInOneWriteOrNoneAtAll) {
    Put(path_, "[a]\r\nk=old\r\n; note\r\n[b]\r\nx=1\r\n");
    const ProfileEntry entries[] = {
        {L"a", L"k", L"new"}, {L"c", L"y", L"2"}, {L"a", L"j", L"3"}, {L"c", L"y", L"4"}};
    ASSERT_TRUE(WriteProfileValues(path_, entries));
    // In order, as single writes would leave it: the last value of a key wins.
    const std::string expected = "[a]\r\nk=new\r\nj=3\r\n; note\r\n[b]\r\nx=1\r\n[c]\r\ny=4\r\n";
    EXPECT_EQ(Bytes(path_), std::vector<uint8_t>(expected.begin(), expected.end()));

    const std::vector<uint8_t> before = Bytes(path_);
    const ProfileEntry oneBad[] = {{L"a", L"k", L"fine"}, {L"b", L"x", L"two\r\nlines"}};
    // One bad entry refuses the whole batch, so even the valid first entry is not applied.
    EXPECT_FALSE(WriteProfileValues(path_, oneBad));
    EXPECT_EQ(Bytes(path_), before);
}

}  // namespace
}  // namespace nqx::files
